"""Runs one program (or tool) to its end, with a time limit, and never leaves it behind.

Every child starts in a session of its own, so that a Ctrl-C typed at the terminal reaches this
script alone and the script decides what ends: on a time-out, an interrupt or any error, the
child's whole process group (the peak_memory helper and the program under it) is killed and
reaped before the caller's temporary files go away, so no orphan outlives the comparison or
writes into a folder that was just removed. SIGTERM is turned into the same exception path as
SIGINT by catch_termination().
"""

import os
import signal
import subprocess
import tempfile
import time
from dataclasses import dataclass
from typing import Optional

# Program output and place files are read as UTF-8 with undecodable bytes kept as they are, so
# that names compare byte for byte whatever they hold.
ENCODING = {"encoding": "utf-8", "errors": "surrogateescape"}


class Terminated(BaseException):
    """SIGTERM arrived; raised like KeyboardInterrupt so that every cleanup on the way runs."""


def catch_termination() -> None:
    def handler(signum, frame):
        raise Terminated()
    signal.signal(signal.SIGTERM, handler)


def interrupt_status(error: BaseException) -> int:
    """The exit status for an interrupt: 128 plus the signal, as a shell reports it."""
    return 128 + (signal.SIGTERM if isinstance(error, Terminated) else signal.SIGINT)


@dataclass
class Run:
    status: Optional[int]  # exit status, 128 + signal for a signal; None after a time-out
    stdout: str
    stderr: str
    peak_kib: Optional[int]  # the program's own maximum resident set size
    seconds: float

    @property
    def timed_out(self) -> bool:
        return self.status is None

    @property
    def ok(self) -> bool:
        return self.status == 0

    def failure(self) -> str:
        """How the run failed, for a table cell and a message."""
        if self.timed_out:
            return "timed out"
        if self.status > 128:
            return f"status {self.status} (signal {self.status - 128})"
        return f"status {self.status}"


def _kill_group(child: subprocess.Popen) -> None:
    try:
        os.killpg(child.pid, signal.SIGKILL)
    except ProcessLookupError:
        pass
    child.wait()


def _wait(child: subprocess.Popen, timeout: Optional[float]):
    """(wait status, resource usage) of the child, or None when it ran past `timeout` seconds.

    wait4 is polled rather than blocked on so that the time limit holds and a signal is acted
    on at once; the pause grows from a millisecond, so short runs end promptly.
    """
    deadline = None if not timeout else time.monotonic() + timeout
    pause = 0.001
    while True:
        pid, wait_status, usage = os.wait4(child.pid, os.WNOHANG)
        if pid:
            child.returncode = os.waitstatus_to_exitcode(wait_status)
            return wait_status, usage
        if deadline is not None and time.monotonic() >= deadline:
            return None
        time.sleep(pause)
        pause = min(pause * 2, 0.02)


def run_program(path: str, args: list, stdin_path: Optional[str],
                peak_memory: Optional[str] = None, timeout: Optional[float] = None) -> Run:
    """Runs `path` with `args` and `stdin_path` (None: no input) as its standard input.

    Output goes to unnamed temporary files rather than pipes, so that a long answer list never
    stalls the child and nothing is left on disk whatever happens. The kernel charges a process
    started from this script with the script's own memory, so the program is started through
    the small peak_memory tool, which reports the program's own peak; without the tool, the
    figure is the child's as wait4 reports it, an upper bound.
    """
    with tempfile.TemporaryDirectory(prefix="run-") as folder, \
            open(stdin_path or os.devnull, "rb") as stdin, \
            tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        peak_path = os.path.join(folder, "peak")
        command = [peak_memory, peak_path, path, *args] if peak_memory else [path, *args]
        start = time.monotonic()
        child = subprocess.Popen(command, stdin=stdin, stdout=out, stderr=err,
                                 start_new_session=True)
        try:
            waited = _wait(child, timeout)
        except BaseException:
            _kill_group(child)
            raise
        seconds = time.monotonic() - start
        if waited is None:
            _kill_group(child)
            status, peak_kib = None, None
        else:
            status = child.returncode
            if status < 0:  # a signal ended the child directly, as the tool reports it
                status = 128 - status
            peak_kib = waited[1].ru_maxrss
            if peak_memory:
                try:
                    with open(peak_path, encoding="ascii") as f:
                        figure = f.read().strip()
                except OSError:
                    figure = ""
                peak_kib = int(figure) if figure.isdigit() else None
        out.seek(0)
        err.seek(0)
        return Run(status, out.read().decode(**ENCODING), err.read().decode(**ENCODING),
                   peak_kib, seconds)


class ToolError(Exception):
    pass


def run_tool(args: list, timeout: Optional[float] = None) -> None:
    """Runs a data tool to its end; raises ToolError when it fails."""
    run = run_program(args[0], args[1:], None, timeout=timeout)
    if not run.ok:
        raise ToolError(f"{' '.join(args)} failed with {run.failure()}: {run.stderr.strip()}")
