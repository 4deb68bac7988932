"""Repeated, interleaved runs of the programs on one place file, with their answers judged.

Each program runs --warmup times uncounted (which also brings the place file into the page
cache), on at most the first WARMUP_QUERIES queries, and then --runs times counted; from the
warm-up, plan() may choose the number of counted runs or stop before them. Runs go round-robin:
run 1 of every program, then run 2 of every program, so that a slow spell of the machine falls
on all of them alike; with a baseline build, its program runs next to the current one, first in
every other round. The library programs, the added strategies and the programs given with --add
run in the same rounds, after the five. Every run of a program must print the same result lines,
and each program's answers are judged against its linear twin or the place file
(programs.Program.check says how), from what the answer_places helper reads in the query files
and the place file with the programs' own rules (place_data.py).
"""

import io
import sys
import tempfile
import time
from collections import Counter
from dataclasses import dataclass, field
from typing import Optional

from compare import agreement, stats
from compare.figures import SUMMARISED, run_figures
from compare.place_data import read_answers, read_queries
from compare.program_output import OutputError, parse_run_output
from compare.programs import Program, linear_twins
from compare.runner import run_program, shortened


SHOWN_DIFFERENCES = 5
# Queries that a warm-up run answers at the most: enough to warm up and to time a lookup, so
# that the time of a counted run is known before it starts.
WARMUP_QUERIES = 1000


@dataclass
class Contender:
    """One program of one build, with every counted run and what was found about it."""

    program: Program
    build: str  # "current" or "baseline"
    path: str
    runs: list = field(default_factory=list)  # one dict of figures per counted run
    histogram: Counter = field(default_factory=Counter)  # lookup µs -> count, counted runs
    results: Optional[list] = None  # the result lines of its first run
    failure: Optional[str] = None  # how a run failed ("status 1", "timed out", ...)
    changed: bool = False  # its answers changed between runs
    agree: str = "no"
    estimate: Optional[float] = None  # seconds of a counted run, from its last warm-up run

    @property
    def label(self) -> str:
        marks = (["library"] if self.program.library else []) + \
            (["given"] if self.program.given else []) + \
            (["baseline"] if self.build == "baseline" else [])
        return self.program.name + (f" ({', '.join(marks)})" if marks else "")

    def summary(self, figure: str) -> Optional[stats.Summary]:
        return stats.summarise([run[figure] for run in self.runs])

    def noisy(self) -> list:
        """The figures whose spread over the runs is more than noise allows."""
        found = []
        for figure in SUMMARISED:
            resolution = figure.resolution
            if resolution is None:
                # A run that answered no query has no mean, and no step of its own.
                resolution = 1 / max([run["queries"] for run in self.runs] + [1])
            s = self.summary(figure.key)
            if s and s.count > 1 and s.noisy(resolution):
                found.append(figure.key)
        return found


@dataclass
class Measurement:
    contenders: list
    problems: list  # text blocks describing failures and disagreements
    records: int
    queries: dict  # kind -> number of queries
    asked: dict = field(default_factory=dict)  # kind -> the queries, as the programs take them
    twins: dict = field(default_factory=dict)  # kind -> the name of its linear twin
    runs: int = 0  # the counted runs planned for every program


@dataclass(frozen=True)
class Tools:
    """The helpers that the runs and the checks go through."""

    answer_places: str  # reads the place file and the queries for the checks (place_data.py)
    peak_memory: Optional[str] = None  # reports a program's own peak; None: this script's


class Progress:
    """Says on standard error which run is going, the time spent and an estimate of what is
    left; on a terminal as one line rewritten in place."""

    def __init__(self, total: int, stream=None):
        self.total, self.done, self.started = total, 0, time.monotonic()
        self.planned_end = None
        self.stream = stream or sys.stderr
        try:
            self.live = self.stream.isatty()
        except (AttributeError, ValueError):
            self.live = False

    def expect(self, seconds: float) -> None:
        """Takes the estimate of the time left from here on, in place of the average run."""
        self.planned_end = time.monotonic() + seconds

    def start(self, what: str) -> None:
        now = time.monotonic()
        spent = now - self.started
        left = f", about {spent / self.done * (self.total - self.done):.0f} s left" \
            if self.done else ""
        if self.planned_end is not None:
            left = f", about {max(self.planned_end - now, 0):.0f} s left"
        line = f"[{self.done + 1}/{self.total}] {what} ({spent:.1f} s spent{left})"
        self._write("\r\x1b[K" + line if self.live else line + "\n")

    def finish(self) -> None:
        self.done += 1

    def close(self) -> None:
        if self.live and self.total:
            self._write("\r\x1b[K")

    def _write(self, text: str) -> None:
        try:
            self.stream.write(text)
            self.stream.flush()
        except (OSError, ValueError):
            pass  # progress is a courtesy: a closed standard error must not end the run


def describe(name: str, against: str, differences: list, asked: int) -> str:
    """The problem text of `name`'s differences from `against` (its linear twin, the place
    file or its first run)."""
    lines = [f"{name} disagrees on {len(differences)} of {asked} queries; "
             f"the first differing queries:"]
    width = max(11, len(name) + 1, len(against) + 1)  # the two answers one above the other
    for d in differences[:SHOWN_DIFFERENCES]:
        lines.append(f"  query {d.query} (number {d.position + 1}): {d.reason}")
        if d.expected:
            lines.append(f"    {against + ':':<{width}} {shortened(d.expected)}")
        lines.append(f"    {name + ':':<{width}} {shortened(d.answer)}")
    return "\n".join(lines)


def measure(programs: list, places: str, id_queries: str, coord_queries: str, tools: Tools,
            baseline: Optional[dict] = None, runs: int = 5, warmup: int = 1,
            timeout: Optional[float] = None, progress: Optional[Progress] = None,
            plan=None) -> Measurement:
    """Runs every program of `programs` ((Program, path), the five among them), and where
    `baseline` (name -> path of another build) has it, its baseline too, on `places` with its
    kind of queries, `warmup` + `runs` times interleaved, and judges them. After the warm-up,
    `plan` (when given) is called with each contender's label and its estimate
    (Contender.estimate, None without a warm-up or after a failure) and returns the number of
    counted runs; what it raises ends the measurement there."""
    helper, peak_memory = tools.answer_places, tools.peak_memory
    twin_names = linear_twins([program for program, _ in programs])
    inputs = {"id": id_queries, "coord": coord_queries}
    groups = []  # per program, its current build and its baseline
    for program, path in programs:
        group = [Contender(program, "current", path)]
        if baseline and program.name in baseline:
            group.append(Contender(program, "baseline", baseline[program.name]))
        groups.append(group)
    contenders = [c for group in groups for c in group]
    problems = []
    progress = progress or Progress(0, io.StringIO())
    progress.total = (warmup + runs) * len(contenders)
    # One folder holds every run's output and peak figure, each in turn.
    with tempfile.TemporaryDirectory(prefix="run-") as folder:
        asked = read_queries(helper, id_queries, coord_queries, folder, timeout)
        queries = {"id": asked.id, "coord": asked.coord}
        warm_inputs = _warmup_inputs(inputs, queries, folder)
        round_no = -warmup
        while round_no < runs:  # `plan` may change `runs` on the way
            round_no += 1
            if round_no == 1 and plan:
                try:
                    runs = plan({c.label: c.estimate for c in contenders})
                except BaseException:
                    progress.close()
                    raise
                progress.total = (warmup + runs) * len(contenders)
                progress.expect(runs * sum(c.estimate or 0 for c in contenders))
            # The baseline goes first in every other round.
            order = [c for group in groups
                     for c in (group[::-1] if round_no % 2 == 0 else group)]
            for c in order:
                counted = round_no >= 1
                what = f"{c.label}, run {round_no} of {runs}" if counted else \
                    f"{c.label}, warm-up {round_no + warmup} of {warmup}"
                if c.failure is None:  # a program that failed once is not run again
                    progress.start(what)
                    _one_run(c, round_no, counted, places, inputs if counted else warm_inputs,
                             queries, timeout, peak_memory, folder, problems)
                progress.finish()
    progress.close()

    # The place file is read once, for the answers that the checks look at.
    by_name = {(c.program.name, c.build): c for c in contenders}
    twins = {id(c): by_name[(twin_names[c.program.kind], "current")] for c in contenders}
    wanted = {}
    for c in contenders:
        if c.results is not None:
            agreement.wanted_places(c.program, c.results, twins[id(c)].results, wanted)
    with tempfile.TemporaryDirectory(prefix="answers-") as folder:
        found = read_answers(helper, places, id_queries, coord_queries, asked, wanted, folder,
                             timeout)

    for c in contenders:
        if c.results is None:
            c.agree = "failed"
            continue
        twin = twins[id(c)]
        if c.program.check != "file" and twin.results is None:
            c.agree = "unknown"  # its linear twin failed: there is nothing to hold it against
            continue
        differences = agreement.check(c.program, c.results, twin.results,
                                      queries[c.program.kind], found, twin.program.name)
        if differences:
            problems.append(describe(c.label, twin.program.name if c.program.check != "file"
                                     else "place file", differences,
                                     len(queries[c.program.kind])))
        c.agree = "no" if differences or c.changed else "yes"
    return Measurement(contenders, problems, found.records,
                       {kind: len(q) for kind, q in queries.items()}, queries, twin_names, runs)


def _warmup_inputs(inputs: dict, queries: dict, folder: str) -> dict:
    """kind -> the query file of the warm-up runs: the first WARMUP_QUERIES lines of a longer
    one, written into `folder`."""
    warm = dict(inputs)
    for kind, path in inputs.items():
        if len(queries[kind]) > WARMUP_QUERIES:
            with open(path, "rb") as f:
                head = b"".join(line for _, line in zip(range(WARMUP_QUERIES), f))
            warm[kind] = f"{folder}/warmup_{kind}.txt"
            with open(warm[kind], "wb") as f:
                f.write(head)
    return warm


def _one_run(c: Contender, round_no: int, counted: bool, places: str, inputs: dict,
             queries: dict, timeout, peak_memory, folder: str, problems: list) -> None:
    try:
        run = run_program(c.path, [places], inputs[c.program.kind], peak_memory, timeout, folder)
    except OSError as e:  # without peak_memory, a program that cannot be started is found here
        c.failure = "not started"
        problems.append(f"{c.label} cannot be started: {e.strerror or e}")
        return
    if not run.ok:
        c.failure = run.failure()
        what = f"timed out after {timeout:g} s" if run.timed_out else f"ended with {c.failure}"
        message = run.stderr.strip()
        problems.append(f"{c.label} {what}" + (f": {message}" if message else ""))
        return
    try:
        out = parse_run_output(run.stdout, c.program.kind)
    except OutputError as e:
        c.failure = "unreadable output"
        problems.append(f"{c.label} printed nothing on standard output" if not run.stdout else
                        f"{c.label} printed output that cannot be read: {e}")
        return
    run.stdout = ""  # the result lines are kept; the rest of a long output is not
    if not counted:  # its lookups take the same time in a counted run, on all the queries
        per_query = out.total_us / out.queries / 1e6 if out.queries else 0.0
        c.estimate = run.seconds + per_query * (len(queries[c.program.kind]) - out.queries)
        if len(out.results) < len(queries[c.program.kind]):
            return  # a warm-up on the first queries only has no answers to hold the rest to
    if c.results is None:
        c.results = out.results
    elif not c.changed and out.results != c.results:
        c.changed = True
        number = round_no if counted else "warm-up"
        differences = agreement.check_same_run(out.results, c.results,
                                               queries[c.program.kind], number)
        problems.append(describe(c.label, "first run", differences,
                                 len(queries[c.program.kind])).replace(
            f"{c.label} disagrees", f"{c.label} changes its answers between runs: run "
            f"{number} differs from the first", 1))
    if counted:
        c.runs.append(run_figures(out, run, round_no))
        c.histogram.update(out.query_us)
