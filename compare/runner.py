"""Runs one program (or tool) to its end, with a time limit, and leaves nothing of it behind.

Every child starts in a session of its own, so that a Ctrl-C typed at the terminal reaches this
script alone and the script decides what ends. After every run, however it ended, the child's
whole process group (the peak_memory helper and the program under it) is killed and reaped
before the caller's temporary files go away, so that no orphan writes into a folder that was
just removed. What the program started outside its group, peak_memory adopts and ends (see
peak_memory.cpp); without that helper, only the group is within reach. The comparison's
catch_termination() (termination.py) turns every signal that would end it into an exception
like KeyboardInterrupt, so that this cleanup and every other one on the way out runs whatever
the signal; a child is started with that signal held back (signals_deferred), so that it is
never started unknown to the cleanup.

The program's standard output is kept whole, in an unnamed file; its standard error goes
through a pipe that is read while the program runs, and only its head and tail are kept.
"""

import contextlib
import os
import select
import signal
import subprocess
import tempfile
import time
from dataclasses import dataclass
from typing import Optional

from pictures.termination import signals_deferred


# Program output and place files are read as UTF-8 with undecodable bytes kept as they are, so
# that names compare byte for byte whatever they hold.
ENCODING = {"encoding": "utf-8", "errors": "surrogateescape"}

# Bytes of a program's standard error kept from its start and from its end.
STDERR_HEAD = STDERR_TAIL = 64 * 1024
# Seconds that peak_memory is given to end the program and its orphans when a run is stopped,
# before its whole group is killed regardless.
STOP_GRACE = 2.0


@dataclass
class Run:
    status: Optional[int]  # exit status, 128 + signal for a signal; None after a time-out
    stdout: str
    stderr: str  # its head and tail, with a line saying how much was left out between them
    peak_kib: Optional[int]  # the program's own maximum resident set size
    seconds: float
    signal: Optional[int] = None  # the signal that ended the program, if one did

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
        if self.signal is not None:
            return f"status {self.status} (signal {self.signal})"
        return f"status {self.status}"


class _HeadAndTail:
    """The first and the last bytes of a stream, and how many between them were left out."""

    def __init__(self):
        self.head, self.tail, self.dropped = bytearray(), bytearray(), 0

    def add(self, data: bytes) -> None:
        room = STDERR_HEAD - len(self.head)
        if room > 0:
            self.head += data[:room]
            data = data[room:]
        if len(data) >= STDERR_TAIL:
            self.dropped += len(self.tail) + len(data) - STDERR_TAIL
            self.tail = bytearray(data[-STDERR_TAIL:])
            return
        self.tail += data
        if len(self.tail) > STDERR_TAIL:
            excess = len(self.tail) - STDERR_TAIL
            self.dropped += excess
            del self.tail[:excess]

    def text(self) -> str:
        left_out = f"\n[... {self.dropped:,} bytes of standard error left out ...]\n" \
            if self.dropped else ""
        return self.head.decode(**ENCODING) + left_out + self.tail.decode(**ENCODING)


def shortened(text: str) -> str:
    """`text` cut as a program's standard error is kept, for a message, a problem or an export
    that quotes a program's output: whole up to STDERR_HEAD + STDERR_TAIL characters, else its
    first and its last part with the count of the characters left out between them."""
    left_out = len(text) - STDERR_HEAD - STDERR_TAIL
    if left_out <= 0:
        return text
    return (f"{text[:STDERR_HEAD]}[... {left_out:,} characters left out ...]"
            f"{text[-STDERR_TAIL:]}")


def quoted(text: str) -> str:
    """`text` as Python quotes it (repr), cut as shortened() cuts it: the two parts quoted
    each, so that the note of what was left out is not read as part of the text."""
    left_out = len(text) - STDERR_HEAD - STDERR_TAIL
    if left_out <= 0:
        return repr(text)
    return (f"{text[:STDERR_HEAD]!r} [... {left_out:,} characters left out ...] "
            f"{text[-STDERR_TAIL:]!r}")


def _read_some(fd: int, sink: _HeadAndTail, reads: int = 1) -> bool:
    """Reads up to `reads` chunks that the pipe holds into `sink`; False at the pipe's end."""
    for _ in range(reads):
        try:
            data = os.read(fd, 1 << 16)
        except BlockingIOError:
            return True
        if not data:
            return False
        sink.add(data)
    return True


def _pidfd(pid: int) -> Optional[int]:
    """A descriptor that becomes readable when `pid` ends; None where the system has none."""
    try:
        return os.pidfd_open(pid)
    except (AttributeError, OSError):
        return None


def _has_ended(pid: int) -> bool:
    """Whether the child has ended; it is left to be reaped, so that its process id, and so
    its group's, stays taken until the group has been killed."""
    return os.waitid(os.P_PID, pid, os.WEXITED | os.WNOHANG | os.WNOWAIT) is not None


def _wait(pid: int, err_fd: Optional[int], sink: _HeadAndTail,
          timeout: Optional[float]) -> bool:
    """Waits for child `pid` to end, reading its standard error from `err_fd` meanwhile; False
    when it runs past `timeout` seconds.

    The wait is on the child's pidfd, so that the run's end is seen at once; where pidfds are
    missing, the child is polled with pauses that grow from a millisecond to 20 ms.
    """
    deadline = None if not timeout else time.monotonic() + timeout
    pidfd = _pidfd(pid)
    poller = select.poll()
    if err_fd is not None:
        poller.register(err_fd, select.POLLIN)
    if pidfd is not None:
        poller.register(pidfd, select.POLLIN)
    pause = 0.001
    try:
        while not _has_ended(pid):
            left = None if deadline is None else deadline - time.monotonic()
            if left is not None and left <= 0:
                return False
            wait = left
            if pidfd is None:
                wait = pause if left is None else min(pause, left)
                pause = min(pause * 2, 0.02)
            for fd, _ in poller.poll(None if wait is None else wait * 1000):
                if fd == err_fd and not _read_some(err_fd, sink):
                    poller.unregister(err_fd)
                    err_fd = None
        return True
    finally:
        if pidfd is not None:
            os.close(pidfd)


def _end(child: subprocess.Popen, helper: bool, ended: bool, err_fd: int,
         sink: _HeadAndTail) -> tuple:
    """Ends the child's whole process group and reaps the child: (wait status, usage).

    A child that still runs and is the peak_memory helper is first asked to stop, so that it
    kills the program and what the program left outside the group; the group goes after that
    whatever happened.
    """
    if not ended and helper:
        with contextlib.suppress(ProcessLookupError):
            os.kill(child.pid, signal.SIGTERM)
        _wait(child.pid, err_fd, sink, STOP_GRACE)
    with contextlib.suppress(ProcessLookupError, PermissionError):
        os.killpg(child.pid, signal.SIGKILL)
    _, wait_status, usage = os.wait4(child.pid, 0)
    child.returncode = os.waitstatus_to_exitcode(wait_status)
    return wait_status, usage


def run_program(path: str, args: list, stdin_path: Optional[str],
                peak_memory: Optional[str] = None, timeout: Optional[float] = None,
                folder: Optional[str] = None) -> Run:
    """Runs `path` with `args` and `stdin_path` (None: no input) as its standard input.

    Standard output goes to an unnamed temporary file in `folder` (default: the system's
    temporary folder) rather than a pipe, so that a long answer list never stalls the child and
    nothing is left on disk whatever happens. The kernel charges a process started from this
    script with the script's own memory, so the program is started through the small
    peak_memory tool, which reports the program's own peak into `folder` (a folder of this
    run's own when None); without the tool, the figure is the child's as wait4 reports it, an
    upper bound.
    """
    with contextlib.ExitStack() as stack:
        command = [path, *args]
        if peak_memory:
            if folder is None:
                folder = stack.enter_context(tempfile.TemporaryDirectory(prefix="run-"))
            peak_path = os.path.join(folder, "peak")
            with contextlib.suppress(FileNotFoundError):
                os.unlink(peak_path)  # an earlier run's figure
            command = [peak_memory, peak_path, *command]
        stdin = stack.enter_context(open(stdin_path or os.devnull, "rb"))
        out = stack.enter_context(tempfile.TemporaryFile(dir=folder))
        err = _HeadAndTail()
        child = None
        start = time.monotonic()
        try:
            with signals_deferred():
                child = subprocess.Popen(command, stdin=stdin, stdout=out,
                                         stderr=subprocess.PIPE, start_new_session=True)
            stack.callback(child.stderr.close)
            err_fd = child.stderr.fileno()
            os.set_blocking(err_fd, False)
            ended = _wait(child.pid, err_fd, err, timeout)
        except BaseException:
            if child is not None:
                _end(child, bool(peak_memory), False, child.stderr.fileno(), err)
                child.stderr.close()
            raise
        seconds = time.monotonic() - start
        wait_status, usage = _end(child, bool(peak_memory), ended, err_fd, err)
        # What the pipe still holds; a writer that escaped the group cannot keep this going.
        _read_some(err_fd, err, reads=16)
        status, signum, peak_kib = None, None, None
        if ended:
            if os.WIFSIGNALED(wait_status):
                signum = os.WTERMSIG(wait_status)
                status = 128 + signum
            else:
                status = os.WEXITSTATUS(wait_status)
            peak_kib = usage.ru_maxrss
            if peak_memory:
                try:
                    with open(peak_path, encoding="ascii") as f:
                        figure = f.read().strip()
                except OSError:
                    figure = ""
                peak_kib = int(figure) if figure.isdigit() else None
        out.seek(0)
        return Run(status, out.read().decode(**ENCODING), err.text(), peak_kib, seconds,
                   signum)


class ToolError(Exception):
    pass


def run_tool(args: list, timeout: Optional[float] = None) -> None:
    """Runs a data tool to its end; raises ToolError when it fails."""
    run = run_program(args[0], args[1:], None, timeout=timeout)
    if not run.ok:
        raise ToolError(f"{' '.join(args)} failed with {run.failure()}: {run.stderr.strip()}")
