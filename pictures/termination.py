"""What ends a script on a signal: every signal that would end it raises an exception instead
(KeyboardInterrupt for SIGINT, Terminated for the others), so that every cleanup on the way out
runs (temporary files removed, children ended), and the script exits with 128 plus the signal,
as a shell reports it. Shared by the comparison and the pictures.
"""

import contextlib
import signal
import subprocess

# Every signal whose default action ends the process and that a handler can take. Left out:
# SIGKILL and SIGSTOP, which cannot be caught; SIGSEGV, SIGBUS, SIGFPE and SIGILL, which report
# a fault of this process itself that no handler written in Python can go on from; SIGPIPE,
# which Python ignores from the start so that a closed pipe is an error of the write. SIGABRT,
# SIGTRAP and SIGSYS, sent from outside, end the run as any other (an abort() of this process
# still ends it, as abort() resets its handler); so does SIGXFSZ, which Python ignores from
# the start too, so that a file grown past its limit (ulimit -f) ends the run instead of being
# cut short unnoticed.
ENDING_SIGNALS = [getattr(signal, name) for name in (
    "SIGHUP", "SIGINT", "SIGQUIT", "SIGTERM", "SIGUSR1", "SIGUSR2", "SIGALRM", "SIGVTALRM",
    "SIGPROF", "SIGXCPU", "SIGIO", "SIGPWR", "SIGSTKFLT", "SIGABRT", "SIGTRAP", "SIGSYS")
    if hasattr(signal, name)]
# Ignored by Python itself, not by whoever started this script: caught whatever it is set to.
_IGNORED_BY_PYTHON = [signal.SIGXFSZ] if hasattr(signal, "SIGXFSZ") else []
if hasattr(signal, "SIGRTMIN"):
    ENDING_SIGNALS += range(signal.SIGRTMIN, signal.SIGRTMAX + 1)


class Terminated(BaseException):
    """A signal other than SIGINT arrived; raised like KeyboardInterrupt so that every cleanup
    on the way runs."""

    def __init__(self, signum: int = signal.SIGTERM):
        super().__init__(signum)
        self.signum = signum


_ending = None  # the signal that is ending this script, once one has come
_deferring = False  # a child is being started: its signal is raised once the child is known


def _ending_error(signum: int) -> BaseException:
    return KeyboardInterrupt() if signum == signal.SIGINT else Terminated(signum)


def catch_termination() -> None:
    """Makes every ending signal raise KeyboardInterrupt (SIGINT) or Terminated (the others).

    Only the first one raises: those that come while the script is on its way out are let go,
    so that a second Ctrl-C cannot cut a cleanup short. A signal that is ignored (as SIGHUP
    under nohup, or SIGINT in a background job) stays ignored.
    """
    def handler(signum, frame):
        global _ending
        if _ending is not None:
            return
        _ending = signum
        if not _deferring:
            raise _ending_error(signum)
    for signum in ENDING_SIGNALS:
        if signal.getsignal(signum) in (signal.SIG_DFL, signal.default_int_handler):
            signal.signal(signum, handler)
    for signum in _IGNORED_BY_PYTHON:
        signal.signal(signum, handler)


@contextlib.contextmanager
def signals_deferred():
    """Holds an ending signal back while a child starts, so that the child is never started
    unknown to its caller: the signal is raised at the end of the block, once the child has a
    name that the caller's cleanup can end."""
    global _deferring
    _deferring = True
    try:
        yield
    finally:
        _deferring = False
        if _ending is not None:
            raise _ending_error(_ending)


def interrupt_status(error: BaseException) -> int:
    """The exit status for an interrupt: 128 plus the signal, as a shell reports it."""
    return 128 + (error.signum if isinstance(error, Terminated) else signal.SIGINT)


# Seconds that a child is given to end by itself (a comparison, say, cleans up after itself)
# once its caller is interrupted, before it is killed.
CHILD_GRACE = 10.0


def _end(child: subprocess.Popen) -> None:
    """Asks `child` to end, kills it after CHILD_GRACE seconds, and reaps it."""
    child.terminate()
    try:
        child.wait(CHILD_GRACE)
    except subprocess.TimeoutExpired:
        child.kill()
        child.wait()


def run(command: list, input: bytes = None, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
        **options) -> subprocess.CompletedProcess:
    """subprocess.run(command, input=input, stdout=stdout, stderr=stderr, **options), with no
    standard input where `input` is None, and with the child started while ending signals are
    held back (signals_deferred), so that an interrupt never leaves a child that nothing ends.
    On an interrupt the child is asked to end (SIGTERM), so that it can clean up after itself,
    killed after CHILD_GRACE seconds, and reaped before the interrupt goes on."""
    child = None
    try:
        with signals_deferred():
            child = subprocess.Popen(command, stdout=stdout, stderr=stderr,
                                     stdin=subprocess.DEVNULL if input is None
                                     else subprocess.PIPE, **options)
        out, err = child.communicate(input)
    except BaseException:
        # One handler for the whole life of the child, with no gap between its start and its
        # wait in which an interrupt would leave it running. A signal held back while it
        # started is raised as the deferred block ends, once the child is known.
        if child is not None:
            _end(child)
            for pipe in (child.stdin, child.stdout, child.stderr):
                if pipe is not None:
                    pipe.close()
        raise
    return subprocess.CompletedProcess(command, child.returncode, out, err)
