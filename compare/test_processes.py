"""Tests that a run leaves nothing behind: no process, whatever the program started, and no file,
whatever signal ends the comparison; that a program's standard error is kept bounded and its
standard output whole; and that an exit status is told from a death by a signal.

Stand-in programs are small scripts written into a temporary folder. Every process that a test
starts carries a mark in its environment, which its descendants inherit wherever they move, so
that /proc shows whatever outlived its run. The built programs are looked up in the folder named
by PLACE_BIN_DIR (default build/release/bin).
"""

import os
import re
import signal
import subprocess
import sys
import tempfile
import time
import unittest
from pathlib import Path

from compare.testing import MarkedProcesses, marked

HERE = Path(__file__).resolve().parent


DATA = HERE / "testdata"
BIN_DIR = Path(os.environ.get("PLACE_BIN_DIR", HERE.parent / "build" / "release" / "bin"))
PEAK_MEMORY = str(BIN_DIR / "peak_memory")

# Every signal that ends a process by default and that a process can catch, but for those
# that report a fault of the process itself (SIGSEGV, SIGBUS, SIGFPE, SIGILL).
ENDING_SIGNALS = [getattr(signal, name) for name in (
    "SIGHUP", "SIGINT", "SIGQUIT", "SIGTERM", "SIGUSR1", "SIGUSR2", "SIGALRM", "SIGVTALRM",
    "SIGPROF", "SIGXCPU", "SIGIO", "SIGPWR", "SIGSTKFLT", "SIGRTMIN", "SIGRTMAX", "SIGABRT",
    "SIGTRAP", "SIGSYS", "SIGXFSZ")
    if hasattr(signal, name)]


def script(folder: str, name: str, body: str, interpreter: str = "/bin/sh") -> str:
    """Writes an executable script `name` into `folder`; returns its path."""
    path = os.path.join(folder, name)
    with open(path, "w", encoding="utf-8") as f:
        f.write(f"#!{interpreter}\n" + body)
    os.chmod(path, 0o755)
    return path


def wait_for_file(path: str, seconds: float = 30) -> None:
    deadline = time.monotonic() + seconds
    while not os.path.exists(path):
        if time.monotonic() > deadline:
            raise AssertionError(f"{path} did not appear")
        time.sleep(0.02)


class SignalTest(MarkedProcesses):
    def test_every_ending_signal_leaves_no_file_and_no_process(self):
        # One comparison and one scale/run per signal, all at once: each waits in a stand-in
        # that has started a child in a session of its own when the signal comes.
        with tempfile.TemporaryDirectory() as folder:
            started = []
            for signum in ENDING_SIGNALS:
                for tool in ("compare", "scale"):
                    case = os.path.join(folder, f"{tool}-{signum}")
                    temporary, bin_dir = os.path.join(case, "tmp"), os.path.join(case, "bin")
                    os.makedirs(temporary)
                    os.mkdir(bin_dir)
                    ready = os.path.join(case, "ready")
                    stand_in = script(bin_dir, "keylist",
                                      f"setsid sleep 779 &\necho $$ > '{ready}'\nexec sleep 60\n")
                    if tool == "compare":
                        command = [sys.executable, str(HERE / "compare.py"), "--bin-dir",
                                   str(BIN_DIR), "--program", f"keylist={stand_in}",
                                   "--report", os.path.join(temporary, "report")]
                    else:
                        for name in os.listdir(BIN_DIR):
                            if name != "keylist":
                                os.symlink(BIN_DIR.resolve() / name, os.path.join(bin_dir, name))
                        command = [sys.executable, str(HERE.parent / "scale" / "run"), bin_dir,
                                   "--sizes", "3000", "--queries", "10", "--out-dir", temporary]
                    child = subprocess.Popen(command, stdout=subprocess.PIPE,
                                             stderr=subprocess.PIPE, text=True,
                                             env=dict(self.env, TMPDIR=temporary))
                    self.addCleanup(self.end, child)
                    started.append((signum, tool, child, ready, temporary))
            for signum, tool, child, ready, temporary in started:
                wait_for_file(ready)
                time.sleep(0.05)
                child.send_signal(signum)
            for signum, tool, child, ready, temporary in started:
                with self.subTest(signal=signal.Signals(signum).name, tool=tool):
                    out, err = child.communicate(timeout=30)
                    self.assertEqual(child.returncode, 128 + signum, out + err)
                    self.assertIn("interrupted", err)
                    self.assertNotIn("Traceback", err)
                    self.assertEqual(os.listdir(temporary), [])
            self.assertNothingLeftRunning()


class LeftBehindTest(MarkedProcesses):
    """What a program starts and leaves running ends with its run, even after an exit 0."""

    def stand_in(self, folder: str) -> str:
        # One child stays in the program's process group, one moves to a session of its own;
        # the program waits until both are there, then answers as keyscan does.
        return script(folder, "keyscan",
                      f"(sleep 777 & echo $! > '{folder}/group')\n"
                      f"setsid sh -c 'echo $$ > \"$1\"; exec sleep 778' sh '{folder}/session' &\n"
                      f"while [ ! -s '{folder}/session' ]; do sleep 0.01; done\n"
                      f"exec '{BIN_DIR / 'keyscan'}' \"$@\"\n")

    def test_children_of_a_comparison_program(self):
        with tempfile.TemporaryDirectory() as folder:
            done = subprocess.run(
                [sys.executable, str(HERE / "compare.py"), "--bin-dir", str(BIN_DIR), "--runs",
                 "1", "--warmup", "0", "--no-library", "--program",
                 f"keyscan={self.stand_in(folder)}"],
                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=self.env)
            self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
            self.assertNothingLeftRunning()

    def test_children_of_a_run(self):
        # Without peak_memory the runner still ends the program's group; what moved to a
        # session of its own is out of its reach.
        for peak_memory, ended in ((PEAK_MEMORY, ["group", "session"]), (None, ["group"])):
            with self.subTest(peak_memory=peak_memory), tempfile.TemporaryDirectory() as folder:
                run = self.marked_run(self.stand_in(folder), [str(DATA / "places.tsv")],
                                      str(DATA / "id_queries.txt"), peak_memory)
                self.assertEqual(run.status, 0, run.stderr)
                self.assertIn("Total query runtime", run.stdout)
                pids = {}
                for name in ("group", "session"):
                    with open(os.path.join(folder, name)) as f:
                        pids[name] = int(f.read())
                deadline = time.monotonic() + 2
                while [n for n in ended if pids[n] in marked(self.mark)] and \
                        time.monotonic() < deadline:
                    time.sleep(0.02)
                self.assertEqual([n for n in ended if pids[n] in marked(self.mark)], [])


class StandardErrorTest(MarkedProcesses):
    def test_a_flood_is_kept_as_its_head_and_tail(self):
        flood = 50 << 20
        writer = ("import sys\n"
                  "sys.stderr.buffer.write(b'first line\\n' + b'x' * {size} + b'\\nlast line\\n')\n"
                  "sys.stdout.buffer.write(b'o' * {out})\n"
                  "sys.exit({status})\n")
        with tempfile.TemporaryDirectory() as folder:
            for peak_memory in (PEAK_MEMORY, None):
                for size, out, status in ((flood, 0, 3), (20 << 20, 20 << 20, 0)):
                    with self.subTest(peak_memory=peak_memory, size=size, out=out):
                        program = script(folder, "flood", writer.format(
                            size=size, out=out, status=status), sys.executable)
                        run = self.marked_run(program, [], None, peak_memory)
                        self.assertEqual(run.status, status)
                        self.assertEqual(len(run.stdout), out)  # standard output stays whole
                        self.assertLess(len(run.stderr), 200_000)
                        self.assertTrue(run.stderr.startswith("first line\nxxx"), run.stderr[:40])
                        self.assertTrue(run.stderr.endswith("xxx\nlast line\n"))
                        dropped = re.findall(r"\[\.\.\. ([\d,]+) bytes of standard error left "
                                             r"out \.\.\.\]", run.stderr)
                        self.assertEqual(len(dropped), 1, run.stderr[65000:65600])
                        kept = len(run.stderr.encode()) - len(dropped[0]) - \
                            len("\n[...  bytes of standard error left out ...]\n")
                        self.assertEqual(kept + int(dropped[0].replace(",", "")),
                                         size + len("first line\n\nlast line\n"))

            # One that never stops writing ends at its time-out, with no more kept.
            endless = script(folder, "endless", "exec yes >&2\n")
            started = time.monotonic()
            run = self.marked_run(endless, [], None, PEAK_MEMORY, timeout=1)
            self.assertLess(time.monotonic() - started, 10)
            self.assertTrue(run.timed_out)
            self.assertLess(len(run.stderr), 200_000)
            self.assertIn("bytes of standard error left out", run.stderr)

            # In the comparison's table, the message is bounded too.
            failing = script(folder, "keylist", "import sys\nsys.stderr.write('y' * 50_000_000)\n"
                             "sys.exit(1)\n", sys.executable)
            done = subprocess.run(
                [sys.executable, str(HERE / "compare.py"), "--bin-dir", str(BIN_DIR), "--runs",
                 "1", "--warmup", "0", "--no-library", "--program", f"keylist={failing}"],
                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=self.env)
            self.assertEqual(done.returncode, 1, done.stderr)
            self.assertLess(len(done.stdout), 500_000)
            self.assertIn("keylist ended with status 1: yyy", done.stdout)
            self.assertIn("bytes of standard error left out", done.stdout)
        self.assertNothingLeftRunning()


class ExitStatusTest(MarkedProcesses):
    def test_an_exit_status_is_told_from_a_signal(self):
        with tempfile.TemporaryDirectory() as folder:
            for body, status, failure in [
                ("exit 200", 200, "status 200"),
                ("exit 129", 129, "status 129"),
                ("kill -USR1 $$", 138, "status 138 (signal 10)"),
                ("kill -KILL $$", 137, "status 137 (signal 9)"),
            ]:
                program = script(folder, "ends", body + "\n")
                for peak_memory in (PEAK_MEMORY, None):
                    with self.subTest(body=body, peak_memory=peak_memory):
                        run = self.marked_run(program, [], None, peak_memory)
                        self.assertEqual((run.status, run.failure()), (status, failure))
                        if peak_memory:
                            self.assertIsNotNone(run.peak_kib)


if __name__ == "__main__":
    unittest.main()
