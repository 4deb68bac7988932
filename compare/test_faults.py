"""The comparison against stand-ins that answer differently, vary their timing, hang or crash.

The built programs are looked up in the folder named by PLACE_BIN_DIR (default
build/release/bin).
"""

import json
import os
import signal
import subprocess
import sys
import tempfile
import time
import unittest
import unittest.mock
from pathlib import Path

from compare.testing import (BIN_DIR, DATA, FIVE, HERE, LIBRARY_NAMES, TOKYO, byte_swapper,
                             place_file, row_of, run_compare, running, standin, table_rows)


class FaultTest(unittest.TestCase):
    """Programs that vary, change their answers, hang or crash; builds compared; command lines
    refused; interrupts."""

    def test_noise_changing_answers_hangs_and_crashes(self):
        with tempfile.TemporaryDirectory() as folder:
            noisy = standin(folder, "keylist", factors=[1, 3, 1])
            changing = standin(folder, "keyhalving", later_swaps={TOKYO: "1850147: not found"})
            done = run_compare("--runs", "3", "--warmup", "0", "--program", f"keylist={noisy}",
                               "--program", f"keyhalving={changing}")
            self.assertEqual(done.returncode, 1, done.stdout + done.stderr)
            rows = table_rows(done.stdout)
            words = " ".join(done.stdout.split())  # the note is wrapped
            # The note names each figure; where more programs are noisy than two lines can name
            # (a sanitizer build times every program unevenly), it counts the rest, so that
            # keylist's own marks are read from its cells.
            for figure in ("read ms", "build ms", "µs/lookup"):
                self.assertRegex(words, rf"\* noisy: .*{figure} of ")
            self.assertEqual(rows["keylist"][1:3], ["10.0 (10.0–30.0)*", "10*"])
            self.assertTrue(rows["keylist"][3].endswith("*"), rows["keylist"])
            self.assertIn("keyhalving changes its answers between runs: run 2 differs from the "
                          "first", done.stdout)
            self.assertIn("query 1850147", done.stdout)
            self.assertEqual(row_of(rows, "keyhalving")[5], "no")

        with tempfile.TemporaryDirectory() as folder:
            sleeper = standin(folder, "nearsplit", action="sleep")
            crasher = standin(folder, "keylist", action="crash")
            started = time.monotonic()
            done = run_compare("--runs", "2", "--timeout", "1", "--program",
                               f"nearsplit={sleeper}", "--program", f"keylist={crasher}",
                               timeout=30)
            self.assertLess(time.monotonic() - started, 20)  # a hang would take 60 s a run
            self.assertEqual(done.returncode, 1, done.stdout + done.stderr)
            rows = table_rows(done.stdout)
            self.assertEqual(row_of(rows, "nearsplit")[1], "timed out")
            self.assertEqual(row_of(rows, "keylist")[1], "status 139 (signal 11)")
            self.assertIn("nearsplit timed out after 1 s", done.stdout)
            # The others went on. (The failures' texts widen the table, which may lose a
            # column to fit: the agreement is found by its heading.)
            heading = next(line for line in done.stdout.splitlines()
                           if line.startswith("| program"))
            agree = [c.strip() for c in heading.split("|")[1:-1]].index("agree")
            self.assertEqual(row_of(rows, "keyhalving")[agree], "yes")
            with open(sleeper + ".runs") as f:
                self.assertEqual(f.read(), "1")  # a failed program is not run again

    def test_a_baseline_build(self):
        with tempfile.TemporaryDirectory() as folder:
            current, slow = os.path.join(folder, "current"), os.path.join(folder, "slow")
            for build, factor in ((current, 1), (slow, 3)):
                os.mkdir(build)
                for name in FIVE:
                    standin(build, name, factors=[factor])
            for baseline, text in ((slow, "3.0× faster"), (current, "not distinguishable")):
                with self.subTest(baseline=baseline):
                    done = run_compare("--runs", "2", "--warmup", "0", "--bin-dir", current,
                                       "--baseline-bin-dir", baseline)
                    self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
                    self.assertIn("keyscan (baseline)",
                                  table_rows(done.stdout.split("Single lookups")[1]))
                    ab = table_rows(done.stdout.split("against the baseline")[1])
                    self.assertEqual(len(ab), 5)
                    for cells in ab.values():
                        self.assertEqual(cells[1:], [text] * 3)

    def test_queries_from_a_pipe_and_unicode_digits(self):
        with tempfile.TemporaryDirectory() as folder:
            odd = os.path.join(folder, "ids.txt")
            with open(odd, "w", encoding="utf-8") as f:
                f.write("100\n\u0663\n\n200")  # an Arabic-Indic digit, a blank, no line end
            read, write = os.pipe()
            with os.fdopen(write, "wb") as pipe:
                pipe.write((DATA / "coord_queries.txt").read_bytes() + b"1e200 0\ninf 0\n"
                           b"nan 0\n1e 2\n")
            done = subprocess.run(
                [sys.executable, str(HERE / "compare.py"), "--bin-dir", str(BIN_DIR),
                 "--places", str(DATA / "places.tsv"), "--id-queries", odd, "--coord-queries",
                 f"/dev/fd/{read}", "--runs", "1", "--warmup", "0"],
                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, pass_fds=[read])
            os.close(read)
            self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
            self.assertIn("identifier queries", done.stdout)
            self.assertEqual(row_of(table_rows(done.stdout), "nearsplit")[5], "yes")

            # A stand-in that skips the blank line answers one query short of the rest.
            skipper = standin(folder, "keylist", action="skip_blank")
            done = run_compare("--id-queries", odd, "--runs", "1", "--warmup", "0",
                               "--program", f"keylist={skipper}")
            self.assertEqual(done.returncode, 1, done.stdout + done.stderr)
            self.assertNotIn("Traceback", done.stderr)
            self.assertIn("keylist disagrees on 2 of 4 queries", done.stdout)

    def test_bad_command_lines_and_outputs(self):
        with tempfile.TemporaryDirectory() as folder:
            for extra, message in [
                (["--runs", "0"], "--runs takes a whole number"),
                (["--runs", "-2"], "--runs takes"), (["--runs", "many"], "--runs takes"),
                (["--warmup", "-1"], "--warmup takes"), (["--timeout", "-5"], "--timeout"),
                (["--baseline-bin-dir", folder], "--baseline-bin-dir"),
                (["--plot", os.path.join(folder, "missing", "q.png")], "--plot"),
                (["--json", os.path.join(folder, "missing", "c.json")], "--json"),
                (["--library-only", "keyhash,nearsplit"], "--library-only takes names of "
                 f"library programs ({', '.join(LIBRARY_NAMES)}), not nearsplit"),
                (["--library-only", ""], "--library-only takes"),
                (["--no-library", "--library-only", "keyhash"], "not allowed with"),
                (["--program", "keyhash=" + os.path.join(folder, "none"), "--library-only",
                  "keyhash"], "cannot run keyhash"),
                (["--report", os.path.join(folder, "missing", "r")], "--report"),
                (["--report", folder], "exists: give --force"),
                # --force replaces an earlier report, never another folder.
                (["--report", folder, "--force"], "not a report folder"),
                # Options that would be ignored, or fail late and leave an empty ./scaling.
                *[([option, ""], f"argument {option}: an empty path") for option in (
                    "--csv", "--json", "--markdown", "--plot", "--report", "--places",
                    "--bin-dir", "--out-dir")],
                *[(given, f"{given[0]} is an option of the scaling mode") for given in (
                    ["--sizes", "10"], ["--out-dir", "o"], ["--layout", "uniform"], ["--svg"],
                    ["--duplicates", "0.5"], ["--query-budget", "9"])],
                (["--queries", "0"], "--queries takes a whole number of at least 1"),
                (["--queries", "-5"], "--queries takes"), (["--seed", "-1"], "--seed takes"),
                (["--scale", "--sizes", "100,0"], "--sizes takes counts of places from 1"),
                (["--scale", "--duplicates", "nan"], "--duplicates takes a share"),
                (["--plot", "x.jpg"], "--plot draws PNG or SVG"),
                (["--scale", "--plot", "x.png"], "with --scale the plots go to --out-dir"),
                (["--csv", folder], "is a folder"),
            ]:
                with self.subTest(extra=extra):
                    # --places and --scale exclude each other: the scaling rows go without.
                    if "--scale" in extra or extra[0] == "--places":
                        done = subprocess.run(
                            [sys.executable, str(HERE / "compare.py"), "--bin-dir",
                             str(BIN_DIR), *extra], stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True, cwd=folder)
                    else:
                        done = run_compare(*extra, cwd=folder)
                    self.assertEqual(done.returncode, 2, done.stderr)
                    self.assertIn(message, done.stderr)
                    self.assertNotIn("Traceback", done.stderr)
                    self.assertEqual(os.listdir(folder), [])
        done = subprocess.run(f"'{sys.executable}' '{HERE / 'compare.py'}' --runs 1 >&-",
                              shell=True, stderr=subprocess.PIPE, text=True)
        self.assertNotEqual(done.returncode, 0, done.stderr)
        self.assertIn("standard output", done.stderr)
        if os.path.exists("/dev/full"):
            with open("/dev/full", "w") as full:  # every write fails there
                done = subprocess.run(
                    [sys.executable, str(HERE / "compare.py"), "--bin-dir", str(BIN_DIR),
                     "--runs", "1", "--warmup", "0"], stdout=full, stderr=subprocess.PIPE,
                    text=True)
            self.assertEqual(done.returncode, 1, done.stderr)
            self.assertIn("cannot write the tables", done.stderr)
            self.assertNotIn("Traceback", done.stderr)
            for option in ("--help", "--version"):  # as the tools, a failure
                with open("/dev/full", "w") as full:
                    done = subprocess.run([sys.executable, str(HERE / "compare.py"), option],
                                          stdout=full, stderr=subprocess.PIPE, text=True)
                self.assertEqual(done.returncode, 1, option)
                self.assertIn("cannot write", done.stderr)

    def test_hostile_inputs(self):
        """Inputs that once ended the comparison with a traceback or passed a wrong answer:
        each gives its documented status, shows every text, and leaves no file behind but the
        outputs asked for."""
        long_id = b"9" * 5000  # beyond the digits that Python converts to an integer
        plain = [(b"A", b"1", b"1", b"1"), (b"B", b"2", b"5", b"5")]
        for what, records, ids, coords, swaps, extra, status, shown, outputs in [
            ("an identifier of 5,000 digits in the place file",
             [(b"Long", long_id, b"1", b"1"), (b"Max", b"9223372036854775807", b"2", b"2")],
             b"9223372036854775807\n", b"0 0\n", {}, [], 0, ["| keyhalving"], []),
            ("identifiers of 5,000 digits in the queries", plain,
             long_id + b"\n-" + long_id + b"\n", b"0 0\n", {}, [], 0, ["| keyhalving"], []),
            # keyscan's "1: Huge inf -inf" and nearscan's Tiny are held against the place
            # file: they agree only where it is read with strtod's values, infinities for
            # overflow, zero and the least subnormal beneath the range.
            ("hexadecimal coordinates beyond a double's range",
             [(b"Huge", b"1", b"0x1p99999", b"-0x1p99999"),
              (b"Tiny", b"2", b"0x1p-99999", b"0x1p-1074"), (b"B", b"3", b"1", b"1")],
             b"1\n2\n3\n", b"0 0\n1e-300 0\n", {}, [], 0, [], []),
            # The name reaches the tables, the exports and the report through a disagreement,
            # and standard output takes nothing that is no UTF-8.
            ("a name that is no UTF-8, standard output strict",
             [(b"A\xff", b"1", b"1", b"1"), (b"B", b"2", b"5", b"5")], b"1\n2\n", b"0 0\n",
             {"keylist": (b"2: B ", b"2: A\xff ")}, ["--json", "c.json", "--markdown", "c.md",
                                                     "--report", "report"],
             1, ["keylist:    2: A\\xff 5.000000"], ["c.json", "c.md", "report"]),
            # Far is farther by a few hundred rounding steps: a wrong answer.
            ("a place farther by a hair", [(b"Near", b"1", b"10", b"0"),
                                           (b"Far", b"2", b"10.000000000005", b"0")],
             b"1\n", b"0 0\n", {"nearsplit": (b": Near (", b": Far (")}, [], 1,
             ["nearsplit disagrees on 1 of 1 queries",
              "lies at distance 10.000000000005, nearscan's at 10.0"], []),
        ]:
            with self.subTest(what), tempfile.TemporaryDirectory() as folder:
                temporary = os.path.join(folder, "tmp")
                os.mkdir(temporary)
                places = os.path.join(folder, "places.tsv")
                place_file(places, records)
                for name, text in (("ids.txt", ids), ("coords.txt", coords)):
                    with open(os.path.join(folder, name), "wb") as f:
                        f.write(text)
                programs = []
                for name, (old, new) in swaps.items():
                    os.mkdir(os.path.join(folder, "stand-in"))
                    programs += ["--program", f"{name}="
                                 + byte_swapper(os.path.join(folder, "stand-in"), name, old,
                                                new)]
                done = subprocess.run(
                    [sys.executable, str(HERE / "compare.py"), "--bin-dir", str(BIN_DIR),
                     "--places", "places.tsv", "--id-queries", "ids.txt", "--coord-queries",
                     "coords.txt", "--runs", "1", "--warmup", "0", *programs, *extra],
                    stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, cwd=folder,
                    env=dict(os.environ, TMPDIR=temporary, PYTHONIOENCODING="utf-8:strict"))
                self.assertEqual(done.returncode, status, done.stdout + done.stderr)
                self.assertNotIn("Traceback", done.stderr)
                self.assertIn("| keyscan", done.stdout)  # the tables were printed
                for text in shown:
                    self.assertIn(text, done.stdout)
                self.assertEqual(sorted(os.listdir(folder)), sorted(
                    ["places.tsv", "ids.txt", "coords.txt", "tmp", *outputs]
                    + (["stand-in"] if swaps else [])))
                self.assertEqual(os.listdir(temporary), [])
                if "c.md" in outputs:
                    with open(os.path.join(folder, "c.md"), encoding="utf-8") as f:
                        self.assertEqual(f.read(), done.stdout)
                    with open(os.path.join(folder, "c.json"), encoding="utf-8") as f:
                        problems = json.load(f)["comparisons"][0]["problems"]
                        self.assertIn("2: A\\xff", "".join(problems))
                    with open(os.path.join(folder, "report", "index.html"),
                              encoding="utf-8") as f:
                        self.assertIn("2: A\\xff", f.read())

        # A place file without places: what the comparison's user can do, not a tool's option.
        with tempfile.TemporaryDirectory() as folder:
            places = os.path.join(folder, "places.tsv")
            place_file(places, [])
            done = subprocess.run([sys.executable, str(HERE / "compare.py"), "--bin-dir",
                                   str(BIN_DIR), "--places", places], stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE, text=True)
            self.assertEqual(done.returncode, 2, done.stderr)
            self.assertIn("give a place file with places, or identifier queries with "
                          "--id-queries", done.stderr)
            self.assertNotIn("--present", done.stderr)

    def test_exports_never_overwrite_an_input_or_each_other(self):
        with tempfile.TemporaryDirectory() as folder:
            def at(name):
                return os.path.join(folder, name)
            inputs = {name: (DATA / name).read_bytes() for name in
                      ("places.tsv", "id_queries.txt", "coord_queries.txt")}
            for name, data in inputs.items():
                with open(at(name), "wb") as f:
                    f.write(data)
            os.link(at("places.tsv"), at("linked.png"))  # another name of the place file
            os.symlink(at("coord_queries.txt"), at("link.csv"))
            stand_in = standin(folder, "keylist")
            inputs["keylist"] = Path(stand_in).read_bytes()
            before = sorted(os.listdir(folder))
            for extra, message in [
                (["--csv", at("places.tsv")], "--csv"),
                (["--json", at("id_queries.txt")], "--json"),
                (["--markdown", at("coord_queries.txt")], "--markdown"),
                (["--plot", at("linked.png")], "is the place file"),
                (["--csv", at("link.csv")], "is the coordinate query file"),
                (["--markdown", stand_in], "is the program keylist"),
                (["--csv", at("x"), "--json", at("x")], "also the file of --csv"),
                (["--plot", at("q.png"), "--markdown", at("q_latency.png")], "--plot"),
                (["--report", at("report"), "--json", at("report")], "lies in the folder"),
            ]:
                with self.subTest(extra=extra):
                    done = subprocess.run(
                        [sys.executable, str(HERE / "compare.py"), "--bin-dir", str(BIN_DIR),
                         "--places", at("places.tsv"), "--id-queries", at("id_queries.txt"),
                         "--coord-queries", at("coord_queries.txt"), "--program",
                         f"keylist={stand_in}", *extra], stdout=subprocess.PIPE,
                        stderr=subprocess.PIPE, text=True)
                    self.assertEqual(done.returncode, 2, done.stdout + done.stderr)
                    self.assertIn(message, done.stderr)
                    self.assertEqual(done.stdout, "")  # refused before anything ran
                    self.assertEqual(sorted(os.listdir(folder)), before)
                    for name, data in inputs.items():
                        self.assertEqual(Path(at(name)).read_bytes(), data, name)

    def test_a_failing_gnuplot_is_a_failure_not_a_traceback(self):
        with tempfile.TemporaryDirectory() as folder:
            fake = os.path.join(folder, "gnuplot")
            with open(fake, "w") as f:
                f.write("#!/bin/sh\necho 'cannot draw' >&2\nexit 1\n")
            os.chmod(fake, 0o755)
            env = dict(os.environ, PATH=folder + os.pathsep + os.environ.get("PATH", ""))
            done = run_compare("--runs", "1", "--warmup", "0", "--no-library", "--plot",
                               os.path.join(folder, "q.png"), env=env)
            self.assertEqual(done.returncode, 1, done.stderr)
            self.assertIn("gnuplot failed", done.stderr)
            self.assertNotIn("Traceback", done.stderr)
            self.assertIn("| keyscan", done.stdout)  # the tables were shown before the plots

    def test_an_interrupt_ends_everything(self):
        for signum, status, scale in ((signal.SIGINT, 130, False), (signal.SIGTERM, 143, False),
                                      (signal.SIGINT, 130, True)):
            with self.subTest(signum=signum, scale=scale), \
                    tempfile.TemporaryDirectory() as folder:
                temporary = os.path.join(folder, "tmp")
                os.mkdir(temporary)
                sleeper = standin(folder, "keyscan", action="sleep")
                extra = ["--scale", "--sizes", "300", "--queries", "20", "--out-dir",
                         temporary] if scale else []
                extra += ["--report", os.path.join(temporary, "report")]
                child = subprocess.Popen(
                    [sys.executable, str(HERE / "compare.py"), "--bin-dir", str(BIN_DIR),
                     "--program", f"keyscan={sleeper}", *extra], stdout=subprocess.PIPE,
                    stderr=subprocess.PIPE, env=dict(os.environ, TMPDIR=temporary))
                deadline = time.monotonic() + 20
                while not os.path.exists(sleeper + ".runs.pid") and time.monotonic() < deadline:
                    time.sleep(0.05)
                time.sleep(0.1)
                with open(sleeper + ".runs.pid") as f:
                    pid = int(f.read())
                child.send_signal(signum)
                child.communicate(timeout=5)
                self.assertEqual(child.returncode, status)
                # No temporary folder is left, not even a scaling run's generated place file
                # or a report's folder.
                self.assertEqual([n for n in os.listdir(temporary) if n != "scaling.csv"], [])
                for _ in range(100):  # the stand-in was killed with the comparison
                    if not running(pid):
                        break
                    time.sleep(0.02)
                else:
                    self.fail(f"the stand-in {pid} outlived the comparison")


if __name__ == "__main__":
    unittest.main()
