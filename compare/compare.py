#!/usr/bin/env python3
"""Runs the five look-up programs on the same place file and queries, repeatedly and
interleaved, checks that their answers agree (across programs, across runs and against a
baseline build), and prints their figures with the spread of the runs. The library-backed
programs that were built run beside them, in the same rounds and under the same checks, as rows
of their own.

Each program runs as its own process exactly as a user runs it (the place file as its argument,
the queries on standard input); its figures come from its own output, and its peak memory from
the kernel's account of that process alone (see runner.run_program). With --scale, the same
comparison runs over a series of generated place files, and the figures go to a CSV file and to
log-log plots. With --report, the tables, plots and pictures of the run's searches also go to a
folder that opens in a browser (html_report.py).

Exit status: 0 when every program ran and every answer agrees; 1 otherwise, or when the tables,
an export, a plot or a picture cannot be made, or any file cannot be read or written once the
run has started; 2 for a wrong command line, or inputs or outputs found wrong before anything
runs; 128 plus the signal when a signal ends it (130 for Ctrl-C).
"""

import os
import re
import sys

# The oldest Python that the project runs on (the comparison uses sys.orig_argv, new in 3.10),
# checked before anything newer is imported, so that an older one says so instead of failing
# inside: this file parses on older ones for the message to show.
if sys.version_info < (3, 10):
    sys.exit("%s needs Python 3.10 or newer; this is Python %s"
             % (os.path.basename(sys.argv[0]), sys.version.split()[0]))

import argparse
import contextlib
import dataclasses
import math
import tempfile
from dataclasses import dataclass
from pathlib import Path
from typing import Optional

# Run as a script, this file's own folder stands first on the path; in its place goes the import
# root of the project's Python, the folder above, which holds the packages compare and pictures
# (the checkout, or the installed data folder). It stays free of byte-code caches.
sys.dont_write_bytecode = True
if __name__ == "__main__":
    sys.path[0] = str(Path(__file__).resolve().parent.parent)

from compare import (catalogue, exports, html_report, plots, programs, report_folder, suite,
                     suite_matrix, suite_report, tables)
from compare import rows as comparison_rows
from compare.figures import BY_KEY, QUERY
from compare.measure import Progress, Tools, measure
from compare.place_data import HELPER, PlaceFileError, check_places, is_pipe, regular_copy
from compare.programs import (DEFAULT_BIN_DIR, HELPER_DIR, INSTALLED, ROOT, MissingProgramError,
                              ProgramList, find_helper, find_programs, version)
from compare.runner import ToolError, run_tool
from pictures.termination import Terminated, catch_termination, interrupt_status


DEFAULT_TIMEOUT = 600  # seconds a single run may take before it counts as hung
# Without --runs, as many counted rounds as take about RUNS_SECONDS by the warm-up's estimate,
# within RUNS_RANGE: on the sample, four such comparisons give medians inside each other's
# ranges in 95% of the table's cells or more (README), and one ends within about 10 s.
RUNS_SECONDS, RUNS_RANGE = 5.0, (5, 30)
SCALE_RUNS = 3  # the counted runs per size with --scale, without --runs
# The places of each generated data set of the suite, without --size: the whole suite of the
# default catalogue takes about 5 minutes here.
SUITE_SIZE = 200000
LONG_SECONDS = 120  # counted runs expected to take longer are announced with their estimate


class UsageError(Exception):
    pass


class TooLong(Exception):
    """A program's counted runs would pass --timeout: the comparison stops before them."""


def note(message: str) -> None:
    try:
        print(exports.showable(message), file=sys.stderr, flush=True)
    except (OSError, ValueError, AttributeError):
        pass


def find_peak_memory(bin_dir: Path):
    """The peak_memory tool of the build, or None (with a note) when it is not there."""
    for folder in (bin_dir, DEFAULT_BIN_DIR, HELPER_DIR):
        if os.access(folder / "peak_memory", os.X_OK):
            return str(folder / "peak_memory")
    note("peak_memory is not built: peak memory figures include this script's own")
    return None


def helper_folder(bin_dir: Path, name: str) -> Path:
    """The folder to start the helper `name` (search_trace) from: `bin_dir` when it is there,
    else the folder of the helpers (of an installed tree) when it is there, else `bin_dir`."""
    for folder in (bin_dir, HELPER_DIR):
        if os.access(folder / name, os.X_OK):
            return folder
    return bin_dir


def find_tool(bin_dir: Path, name: str) -> str:
    path = bin_dir / name
    if not os.access(path, os.X_OK):
        raise UsageError(f"the tool {name} is not in {bin_dir}: build it, or give the query "
                         "files with --id-queries and --coord-queries")
    return str(path)


def generate_queries(bin_dir: Path, places: str, count: int, seed: int, folder: str,
                     coord_mode: str = None) -> tuple:
    id_path, coord_path = os.path.join(folder, "id_queries.txt"), \
        os.path.join(folder, "coord_queries.txt")
    try:
        run_tool([find_tool(bin_dir, "idqueries"), "--places", places, "--count", str(count),
                  "--seed", str(seed), "--output", id_path])
    except ToolError:
        if holds_no_places(places):  # idqueries' advice names an option of its own
            raise UsageError(f"{places} holds no places, so no identifier queries can be drawn "
                             "from it: give a place file with places, or identifier queries "
                             "with --id-queries") from None
        raise
    coord_args = [find_tool(bin_dir, "coordqueries"), "--count", str(count), "--places", places,
                  "--seed", str(seed), "--output", coord_path]
    if coord_mode:
        coord_args += ["--mode", coord_mode]
    try:
        run_tool(coord_args)
    except ToolError:
        if coord_mode == "near" and not holds_a_finite_place(places):
            raise UsageError(f"{places} holds no place with numeric coordinates to draw near "
                             "queries around: give --coord-mode uniform, or coordinate queries "
                             "with --coord-queries") from None
        raise
    return id_path, coord_path


def holds_no_places(places: str) -> bool:
    """Whether the place file holds its header line and nothing after it."""
    try:
        with open(places, "rb") as f:
            return f.readline().endswith(b"\n") and f.read(1) == b""
    except OSError:
        return False


def holds_a_finite_place(places: str) -> bool:
    """Whether some place of the file has a finite longitude and latitude (as Python reads
    them), around which coordqueries can draw near queries."""
    try:
        with open(places, "rb") as f:
            next(f, None)
            for line in f:
                cells = line.split(b"\t", 8)
                try:
                    if len(cells) > 7 and all(map(math.isfinite, map(float, cells[6:8]))):
                        return True
                except ValueError:
                    continue
    except OSError:
        return True  # the tool's own message says what is wrong
    return False


def shown_path(path: str) -> str:
    """`path` relative to the working folder when it lies inside it, each control character
    written as Python writes it (\\n, \\x1b): shown raw, a line feed would start a line of the
    tables and an escape sequence would be run by the terminal."""
    relative = os.path.relpath(path)
    shown = path if relative.startswith("..") else relative
    return re.sub(r"[\x00-\x1f\x7f]", lambda m: repr(m[0])[1:-1], shown)


@dataclass(frozen=True)
class Options:
    """The command line, read and checked once (parse_args); nothing changes it afterwards."""

    listed: ProgramList  # the programs of the build in --bin-dir
    places: Optional[str]
    id_queries: Optional[str]
    coord_queries: Optional[str]
    queries: int
    coord_mode: Optional[str]
    seed: int
    runs: int  # --runs, or the least of RUNS_RANGE where the warm-up's estimate chooses
    runs_chosen: bool  # the counted runs come from the warm-up's estimate
    warmup: int
    timeout: float  # seconds; 0 for none
    bin_dir: Path
    baseline_bin_dir: Optional[Path]
    overrides: dict  # name -> path (--program)
    given: dict  # label -> (path, kind) (--add)
    library: Optional[list]  # the library programs asked for; None: those that were built
    wide: bool
    exports: dict  # option of exports.EXPORTS -> the file to write
    plot: Optional[str]
    report: Optional[str]
    force: bool
    scale: bool
    sizes: list
    query_budget: int
    layout: Optional[str]
    duplicates: Optional[float]
    out_dir: str
    svg: bool
    suite: bool
    size: int  # the places of each generated data set of the suite
    cache: str  # the suite's folder of generated data sets
    given_datasets: dict  # name -> path (--dataset)
    dataset_names: list  # the data sets that the suite runs on (--datasets)


@dataclass(frozen=True)
class Setup:
    """What a run compares and goes through, found once the options are read."""

    programs: list  # (Program, path) of the current build, the given ones last
    baseline: Optional[dict]  # name -> path of the baseline build's programs
    tools: Tools

    @property
    def library_run(self) -> list:
        return [program.name for program, _ in self.programs if program.library]


def options_of(args: Options, setup: Setup, runs: int) -> dict:
    return {"runs": runs, "runs_chosen": args.runs_chosen,
            "warmup": args.warmup, "timeout_s": args.timeout,
            "bin_dir": str(args.bin_dir),
            "baseline_bin_dir": str(args.baseline_bin_dir) if args.baseline_bin_dir else None,
            "programs": {name: path for name, path in args.overrides.items()},
            "given": {label: {"path": path, "kind": kind}
                      for label, (path, kind) in args.given.items()},
            "library": setup.library_run}


def run_measure(args: Options, setup: Setup, places: str, id_queries: str, coord_queries: str):
    return measure(setup.programs, places, id_queries, coord_queries, setup.tools,
                   setup.baseline, runs=args.runs, warmup=args.warmup,
                   timeout=args.timeout or None, progress=Progress(0),
                   plan=lambda estimates: plan_runs(args, estimates))


def duration(seconds: float) -> str:
    """A time to the precision an estimate has: "40 s", "3.5 min", "2.1 h"."""
    if seconds < 100:
        return f"{seconds:.0f} s"
    if seconds < 6000:
        return f"{seconds / 60:.1f} min"
    return f"{seconds / 3600:.1f} h"


def plan_runs(args, estimates: dict) -> int:
    """The number of counted runs, from each program's estimate (label -> seconds of a run,
    None where no warm-up ran or it failed): --runs when given, else enough rounds for about
    RUNS_SECONDS. Says before they start how long the runs will take when that is more than
    LONG_SECONDS, and raises TooLong when a program's run would pass --timeout."""
    known = {label: seconds for label, seconds in estimates.items() if seconds is not None}
    runs = args.runs
    if args.runs_chosen and known:
        low, high = RUNS_RANGE
        runs = min(high, max(low, math.ceil(RUNS_SECONDS / max(sum(known.values()), 1e-3))))
    over = [f"{label} about {duration(seconds)}" for label, seconds in known.items()
            if args.timeout and seconds > args.timeout]
    if over:
        raise TooLong(f"a run would pass --timeout {args.timeout:g} s ({', '.join(over)}, "
                      "estimated from the warm-up run), so the comparison stops before the "
                      "counted runs: give fewer queries (--queries, or shorter query files) "
                      "or a longer --timeout")
    total = runs * sum(known.values())
    if total > LONG_SECONDS:
        note(f"compare: the {runs} counted runs of each program will take about "
             f"{duration(total)} in all: " + ", ".join(
                 f"{label} {duration(runs * seconds)}" for label, seconds in known.items()))
    return runs


def write_stdout(text: str, what: str = "the tables") -> bool:
    """False (with a message) when standard output cannot take `what`."""
    try:
        sys.stdout.write(exports.showable(text))
        sys.stdout.flush()
        return True
    except (OSError, ValueError) as e:
        note(f"compare: cannot write {what} to standard output: {e}")
        try:  # nothing more goes there, not even at exit
            sys.stdout = open(os.devnull, "w")
        except OSError:
            pass
        return False


def given_inputs(args) -> tuple:
    """(place file, identifier queries, coordinate queries) of a single comparison, None for
    queries to be generated: without --places, the bundled sample and its query files."""
    places = args.places or str(ROOT / "sample" / "places.tsv")
    id_queries, coord_queries = args.id_queries, args.coord_queries
    if not args.places:
        id_queries = id_queries or str(ROOT / "sample" / "id_queries.txt")
        coord_queries = coord_queries or str(ROOT / "sample" / "coord_queries.txt")
    return places, id_queries, coord_queries


TOOLS = ("idqueries", "coordqueries", "placegen", "search_trace", HELPER)


def output_clash(args: Options, setup: Setup):
    """Why the files that the command line asks for cannot be written (exports.clash), or
    None: no file written may be an input, a program or another file written."""
    outputs = [(f"--{option}", path) for option, path in args.exports.items()]
    if args.scale:
        outputs.append(("the scaling figures (--out-dir)",
                        os.path.join(args.out_dir, "scaling.csv")))
        outputs += [("a scaling plot (--out-dir)", os.path.join(args.out_dir, f"{stem}.{ext}"))
                    for stem, _, _ in plots.SCALING_PLOTS for ext in ("png", "svg")]
        inputs = []
    elif args.suite:
        # The cache is the suite's own folder: no export may land in it (below), nor it in a
        # report folder, which is replaced whole.
        inputs = [(f"the place file of --dataset {name}", path)
                  for name, path in args.given_datasets.items()]
        inputs.append(("the cache folder (--cache)", args.cache))
    else:
        if args.plot is not None:
            outputs += [("--plot", args.plot),
                        ("the latency plot of --plot,", latency_image_of(args.plot))]
        inputs = [(what, path) for what, path in zip(
            ("the place file", "the identifier query file", "the coordinate query file"),
            given_inputs(args)) if path is not None]
    inputs += [(f"the program {program.name}", path) for program, path in setup.programs]
    inputs += [(f"the program {name}", path) for name, path in (setup.baseline or {}).items()]
    inputs += [(f"the tool {name}", str(args.bin_dir / name)) for name in TOOLS]
    if setup.tools.peak_memory:
        inputs.append(("the tool peak_memory", setup.tools.peak_memory))
    folders = [("--report", args.report)] if args.report is not None else []
    if args.suite:
        # A --dataset there too: the suite may make a file of that name again.
        given = [(f"the place file of --dataset {name}", path)
                 for name, path in args.given_datasets.items()]
        for what, path in outputs + folders + given:
            if exports.clash([(what, path)], [], [("the cache folder", args.cache)]):
                return (f"{what} {path} lies in the cache folder {args.cache}, which holds the "
                        "suite's own files only: name a file outside it")
    return exports.clash(outputs, inputs, folders)


def single_comparison(args: Options, setup: Setup, report_folder: Optional[str]) -> int:
    with tempfile.TemporaryDirectory(prefix="compare-") as folder:
        given, id_queries, coord_queries = given_inputs(args)
        # A pipe is read once, into the folder, and checked there, as main() checks a file.
        places = regular_copy(given, folder, "places.copy")
        if places != given:
            try:
                check_places(setup.tools.answer_places, places, folder, args.timeout or None)
            except PlaceFileError as e:
                raise PlaceFileError(str(e).replace(places, given)) from None
        generated = not id_queries or not coord_queries
        if generated:
            made = generate_queries(args.bin_dir, places, args.queries, args.seed, folder,
                                    args.coord_mode)
            id_queries = id_queries or made[0]
            coord_queries = coord_queries or made[1]
        # Every program and the checks read the same bytes, even from a pipe.
        id_input = regular_copy(id_queries, folder, "id_queries.copy")
        coord_input = regular_copy(coord_queries, folder, "coord_queries.copy")
        note(f"comparing on {shown_path(given)}")
        m = run_measure(args, setup, places, id_input, coord_input)
        if args.report:  # the report draws some of these queries' searches
            report_queries = m.asked["id"], m.asked["coord"]

        # Their count follows in the heading, as for query files.
        shown = f"generated with seed {args.seed}"
        id_shown = shown_path(id_queries) if args.id_queries or not args.places else shown
        coord_shown = shown_path(coord_queries) if args.coord_queries or not args.places else shown
        heading = (f"place file {shown_path(given)} ({m.records:,} records); identifier queries "
                   f"{id_shown} ({m.queries['id']:,}); coordinate queries {coord_shown} "
                   f"({m.queries['coord']:,})")
        compared = comparison_rows.build(m)

        def report(width):
            return tables.text_report(heading, compared.rows, compared.ab, m.problems, m.runs,
                                      args.warmup, compared.verdicts, args.wide, width)
        written = write_stdout(report(tables.page_width()))
        inputs = {"places": given, "id_queries": id_shown, "coord_queries": coord_shown,
                  "records": m.records, "queries": m.queries,
                  "seed": args.seed if generated else None}
        exports.write_exports(args.exports, exports.Results(
            lambda: compared.rows, lambda: report(tables.WIDTH),
            lambda: exports.json_document(inputs, options_of(args, setup, m.runs),
                                          [compared])))
        plotted = not args.plot or draw_plots(compared.rows, args.plot)
        drawn = not args.report or html_report.comparison_page(
            report_folder, heading, compared, m.runs, args.warmup, places,
            *report_queries, helper_folder(args.bin_dir, "search_trace"), sys.orig_argv, note)
        return 1 if m.problems or not written or not plotted or not drawn else 0


def suite_comparison(args: Options, setup: Setup, report_folder: Optional[str]) -> int:
    settings = suite.Settings(args.bin_dir, args.cache, args.size, args.seed, args.queries,
                              args.dataset_names, args.given_datasets, args.runs, args.warmup,
                              args.timeout, args.wide)
    measured, problems = suite.run(settings, setup.programs, setup.tools,
                                   lambda estimates: plan_runs(args, estimates), note,
                                   str(ROOT / "sample" / "places.tsv"))
    text = suite_matrix.text_report(measured, suite.lead_lines(settings, measured), problems,
                                    args.wide)
    written = write_stdout(text)
    runs = max((m.comparison.measurement.runs for m in measured), default=args.runs)
    suite.write_exports(args, settings, measured, problems, text, options_of(args, setup, runs))
    drawn = not args.report or suite_report.page(report_folder, settings, measured, problems,
                                                 text, sys.orig_argv, note)
    return 1 if problems or not written or not drawn else 0


def latency_image_of(image: str) -> str:
    """The name of the lookup distribution drawn beside the plot `image`: NAME_latency.EXT."""
    stem, ext = os.path.splitext(image)
    return f"{stem}_latency{ext}"


def draw_plots(rows: list, image: str) -> bool:
    """Draws the mean query times and the lookup distribution; False when gnuplot failed on
    a plot that could have been drawn (a missing gnuplot only draws nothing)."""
    if not plots.have_gnuplot():
        note("gnuplot is not installed: no plot drawn")
        return True
    try:
        if not plots.mean_time_plot(rows, QUERY, BY_KEY[QUERY].plot_label, image):
            note("no plot: every mean query time is 0")
        latency_image = latency_image_of(image)
        if plots.latency_plot(rows, latency_image):
            note(f"lookup times drawn to {latency_image}")
    except plots.PlotError as e:
        note(f"compare: {e}")
        return False
    return True


def query_count(records: int, limit: int, budget: int) -> int:
    """Queries for a file of `records` places: the linear programs visit about records x
    queries places, which the budget bounds, though never below 100 queries, and the limit
    bounds the count for every file."""
    return min(limit, max(100, budget // max(records, 1)))


def scaling(args: Options, setup: Setup, report_folder: Optional[str]) -> int:
    out_dir = Path(args.out_dir)
    made = not os.path.lexists(out_dir)
    out_dir.mkdir(parents=True, exist_ok=True)
    try:
        return scaling_into(out_dir, args, setup, report_folder)
    except BaseException:
        if made:  # a run that stopped before its first figures leaves no empty folder
            with contextlib.suppress(OSError):
                out_dir.rmdir()
        raise


def scaling_into(out_dir: Path, args: Options, setup: Setup,
                 report_folder: Optional[str]) -> int:
    placegen = find_tool(args.bin_dir, "placegen")
    rows, problems, measured = [], [], []
    for step, size in enumerate(args.sizes, 1):
        with tempfile.TemporaryDirectory(prefix="scaling-", dir=out_dir) as folder:
            places = os.path.join(folder, "places.tsv")
            count = query_count(size, args.queries, args.query_budget)
            note(f"[{step}/{len(args.sizes)}] {size} places, {count} queries: generating")
            generate = [placegen, "--count", str(size), "--seed", str(args.seed),
                        "--output", places]
            if args.layout:
                generate += ["--layout", args.layout]
            if args.duplicates is not None:
                generate += ["--duplicates", str(args.duplicates)]
            run_tool(generate)
            id_queries, coord_queries = generate_queries(args.bin_dir, places, count, args.seed,
                                                         folder, args.coord_mode)
            m = run_measure(args, setup, places, id_queries, coord_queries)
        compared = comparison_rows.build(m, size)
        rows += compared.rows
        measured.append(compared)
        problems += [f"with {size} places: {p}" for p in m.problems]
        exports.write_csv(out_dir / "scaling.csv", rows)  # kept up to date should a run stop
        if args.exports.get("csv"):
            exports.write_csv(args.exports["csv"], rows)

    def report(width):
        return tables.scaling_report(rows, problems, args.runs, args.warmup, args.wide, width)
    written = write_stdout(report(tables.page_width()))
    inputs = {"sizes": args.sizes, "seed": args.seed, "layout": args.layout,
              "duplicates": args.duplicates, "queries": args.queries,
              "query_budget": args.query_budget}
    exports.write_exports(args.exports, exports.Results(
        lambda: rows, lambda: report(tables.WIDTH),
        lambda: exports.json_document(inputs, options_of(args, setup, args.runs), measured)))
    note(f"figures written to {out_dir / 'scaling.csv'}")
    run_names = [program.name for program, _ in setup.programs]
    plotted = True
    if plots.have_gnuplot():
        formats = ["png", "svg"] if args.svg else ["png"]
        try:
            for stem, column, label in plots.SCALING_PLOTS:
                for ext in formats:
                    image = str(out_dir / f"{stem}.{ext}")
                    if plots.scaling_plot(rows, run_names, column, label, image):
                        note(f"plot written to {image}")
                    else:
                        note(f"no {stem} plot: every figure is 0")
        except plots.PlotError as e:
            note(f"compare: {e}")
            plotted = False
    else:
        note("gnuplot is not installed: no plots drawn")
    drawn = not args.report or html_report.scaling_page(
        report_folder, tables.scaling_columns(args.wide), rows, run_names, problems,
        args.runs, args.warmup, plots.SCALING_PLOTS, sys.orig_argv, note)
    return 1 if problems or not written or not plotted or not drawn else 0


class _Parser(argparse.ArgumentParser):
    def _print_message(self, message, file=None):
        # argparse drops a failed write of --help or --version and exits 0: that is a failure.
        if message and (file is None or file is sys.stdout):
            if not write_stdout(message, "the requested text"):
                sys.exit(1)
        elif message:
            super()._print_message(message, file)


def given_path(text: str) -> str:
    """A path option's text; an empty one would silently mean no file or the working folder."""
    if not text:
        raise argparse.ArgumentTypeError("an empty path names no file or folder")
    return text


def given_folder(text: str) -> Path:
    return Path(given_path(text))


KINDS = {"id": "identifier", "coord": "coordinate"}


def given_program(item: str, given: dict, listed: ProgramList) -> tuple:
    """(label, path, kind) of one --add LABEL=PATH:KIND, `given` holding the labels of the
    earlier ones; raises UsageError saying what is wrong with it. The label names the program in
    every table, plot and export, so it must be text that shows as it reads and that no other
    program of `listed` has; the path must be a program that can be started."""
    label, sep, rest = item.partition("=")
    path, colon, kind = rest.rpartition(":")
    if not sep or not colon or kind not in KINDS:
        raise UsageError(f"--add takes LABEL=PATH:KIND with KIND id or coord (as in --add "
                         f"mygrid=./mygrid:coord), not {item!r}")
    shown = f"--add {item!r}: the label"
    if not label:
        raise UsageError(f"{shown} is empty: name the program before the =")
    if not label.isprintable():  # a control character, or a byte that is no UTF-8
        raise UsageError(f"{shown} {label!r} holds a character that does not show as text")
    if "/" in label or os.sep in label:
        raise UsageError(f"{shown} {label!r} holds a path separator: name the program, not "
                         "its path")
    if label in listed.names() or label in given:
        what = "another --add" if label in given else "a program of the comparison"
        raise UsageError(f"{shown} {label!r} is already {what}: choose another")
    if not path:
        raise UsageError(f"--add {item!r} names no program after the =")
    if not os.path.exists(path):
        raise UsageError(f"--add {label}: {path} does not exist")
    if os.path.isdir(path):
        raise UsageError(f"--add {label}: {path} is a folder, not a program")
    if not os.access(path, os.X_OK):
        raise UsageError(f"--add {label}: {path} is not executable (chmod +x it)")
    return label, path, kind


# The options of the scaling mode, with their defaults; each is refused without --scale.
SCALING_DEFAULTS = {"sizes": "1000,10000,100000,1000000", "query_budget": "200000000",
                    "layout": None, "duplicates": None, "out_dir": "scaling", "svg": False}
# The options of the suite, with their defaults; each is refused without --suite.
SUITE_DEFAULTS = {"size": str(SUITE_SIZE), "cache": str(catalogue.default_cache_dir()),
                  "dataset": [], "datasets": None}
# What the generating tools take: counts of queries and of places, and seeds.
MOST_QUERIES, MOST_PLACES, MOST_SEED = 10**9, 10**10, 2**64 - 1


def named(names: list, lead: str = "") -> str:
    """The names in parentheses after a word ("programs (a, b)"), or nothing for none, where
    a build lists no such program."""
    return f" ({lead}{', '.join(names)})" if names else ""


def parse_args(argv: list) -> Options:
    library_names = programs.select().names("library")  # those of the default build, for --help
    parser = _Parser(
        description="Run keyscan, keylist, keyhalving, nearscan and nearsplit on the same "
        "place file and queries, repeatedly and interleaved, check that they agree, and show "
        "their figures with the spread of the runs; the library-backed programs"
        f"{named(library_names)} that were built run beside them.")
    parser.add_argument("--version", action="version",
                        version="%(prog)s " + version().replace("%", "%%"))
    parser.add_argument("--places", type=given_path,
                        help="the place file (default: the bundled sample, with its bundled "
                        "query files)")
    parser.add_argument("--id-queries", type=given_path,
                        help="identifier queries, one per line (default: generated with "
                        "idqueries)")
    parser.add_argument("--coord-queries", type=given_path,
                        help="coordinate queries, longitude and latitude per line (default: "
                        "generated with coordqueries)")
    parser.add_argument("--queries", default="1000",
                        help="how many queries of each kind to generate (default 1000; with "
                        "--scale the most per file)")
    parser.add_argument("--coord-mode", choices=["uniform", "near"],
                        help="how coordinate queries are generated (default: the tool's own)")
    parser.add_argument("--seed", default="1", help="seed for generated files")
    parser.add_argument("--runs", help="counted runs of every program (default: as many as "
                        f"take about {RUNS_SECONDS:g} s by the warm-up's estimate, "
                        f"{RUNS_RANGE[0]} to {RUNS_RANGE[1]}; {SCALE_RUNS} with --scale)")
    parser.add_argument("--warmup", default="1", help="uncounted runs of every program before "
                        "the counted ones, on the first 1,000 queries at most, which bring the "
                        "place file into the page cache and time a run before the counted ones "
                        "(default 1)")
    parser.add_argument("--timeout", default=str(DEFAULT_TIMEOUT), metavar="SECONDS",
                        help=f"a run that takes longer is ended and counts as failed (default "
                        f"{DEFAULT_TIMEOUT}; 0 for none)")
    parser.add_argument("--bin-dir", type=given_folder, default=DEFAULT_BIN_DIR,
                        help="folder of the built programs and tools (default "
                        + (str(DEFAULT_BIN_DIR).replace("%", "%%") if INSTALLED
                           else "build/release/bin") + ")")
    parser.add_argument("--baseline-bin-dir", type=given_folder, metavar="DIR",
                        help="also run every program of the build in DIR, interleaved with the "
                        "current one, and compare the two builds")
    parser.add_argument("--program", action="append", default=[], metavar="NAME=PATH",
                        help="run PATH in place of the program NAME (may be repeated)")
    parser.add_argument("--add", action="append", default=[], metavar="LABEL=PATH:KIND",
                        help="also run the program PATH, named LABEL in the tables, as one that "
                        "answers identifier (KIND id) or coordinate queries (KIND coord): it "
                        "takes the place file as its only argument, reads the queries on "
                        "standard input and prints the programs' lines, and it is checked as "
                        "strictly as its kind allows (may be repeated)")
    library = parser.add_mutually_exclusive_group()
    library.add_argument("--no-library", action="store_true",
                         help="leave the library-backed programs out")
    library.add_argument("--library-only", metavar="NAME,...",
                         help="run only these library-backed programs"
                         f"{named(library_names, 'of ')}, which must be built")
    parser.add_argument("--wide", action="store_true",
                        help="show every column (strategy, every figure's range, the ratio "
                        "against the best library) and the baseline's rows; the exports always "
                        "have them")
    for export in exports.EXPORTS:
        parser.add_argument(f"--{export.option}", type=given_path, help=export.help)
    parser.add_argument("--plot", type=given_path,
                        help="also draw the mean query times to this PNG or SVG, and the "
                        "distribution of single lookup times next to it (NAME_latency)")
    parser.add_argument("--report", type=given_path, metavar="DIR",
                        help="also write a report folder that opens in a browser: "
                        "DIR/index.html with the tables, plots, pictures of a typical and a "
                        "worst search of the run, the environment and the command")
    parser.add_argument("--force", action="store_true", help="let --report replace an earlier "
                        "report folder")
    suite_options = parser.add_argument_group("suite mode")
    suite_options.add_argument(
        "--suite", action="store_true",
        help="run every program on every data set of the catalogue (the bundled sample, and "
        "placegen's uniform, clustered, gazetteer and duplicates layouts) and of --dataset, "
        "each with identifiers present and absent and coordinates near places and uniform, "
        "and show a matrix per kind of query")
    # Their defaults are in SUITE_DEFAULTS, so that one given without --suite is seen.
    suite_options.add_argument("--size", help="places of each generated data set (default "
                               f"{SUITE_SIZE:,})")
    suite_options.add_argument("--cache", type=given_path, metavar="DIR",
                               help="folder that the generated data sets are made into once "
                               "and reused from (default: a folder in the user's cache, "
                               "$XDG_CACHE_HOME or else ~/.cache)")
    suite_options.add_argument("--dataset", action="append", metavar="NAME=PATH",
                               help="also run on the place file PATH, named NAME in the "
                               "matrices, its queries generated as for the others (may be "
                               "repeated)")
    suite_options.add_argument("--datasets", metavar="NAME,...",
                               help="run on these data sets only (names of the catalogue and "
                               "of --dataset)")
    scale = parser.add_argument_group("scaling mode")
    scale.add_argument("--scale", action="store_true",
                       help="compare over a series of generated place files")
    # Their defaults are in SCALING_DEFAULTS, so that one given without --scale is seen.
    scale.add_argument("--sizes", help="comma-separated place counts (default 10^3 to 10^6)")
    scale.add_argument("--query-budget",
                       help="bound on places x queries per file, which keeps the linear "
                       "programs' runs short (default 2e8)")
    scale.add_argument("--layout", choices=["uniform", "clustered"],
                       help="how generated places are spread (default: placegen's own)")
    scale.add_argument("--duplicates",
                       help="share of generated places that repeat an earlier identifier "
                       "(default: placegen's own)")
    scale.add_argument("--out-dir", type=given_path,
                       help="folder for scaling.csv and the plots (default ./scaling)")
    scale.add_argument("--svg", action="store_true", default=None,
                       help="draw SVG plots next to the PNGs")
    args = parser.parse_args(argv)
    # The list of programs of the build that runs.
    args.listed = listed = programs.select(args.bin_dir)
    library_names = listed.names("library")

    def count(option: str, text: str, least: int, most: int = None) -> int:
        try:
            value = int(text)
        except ValueError:
            value = None
        if value is None or value < least or (most is not None and value > most):
            parser.error(f"{option} takes a whole number of at least {least}"
                         + (f" and at most {most:,}" if most is not None else "")
                         + f", not {text!r}")
        return value

    # An option of the other mode would be silently ignored.
    for name, default in SUITE_DEFAULTS.items():
        if getattr(args, name) is None:
            setattr(args, name, default)
        elif not args.suite:
            parser.error(f"--{name} is an option of the suite: give --suite too, or leave it "
                         "out")
    args.given_datasets, args.dataset_names = {}, []
    if args.suite:
        for option in ("places", "id_queries", "coord_queries", "coord_mode", "plot",
                       "baseline_bin_dir"):
            if getattr(args, option) is not None:
                parser.error(f"--{option.replace('_', '-')} is not used with --suite, which "
                             "runs its own data sets and queries in every mode")
        if args.scale:
            parser.error("--suite and --scale are two modes: give one of them")
        for item in args.dataset:
            try:
                name, path = catalogue.parse_dataset(
                    item, list(catalogue.CATALOGUE_NAMES) + list(args.given_datasets))
            except ValueError as e:
                parser.error(str(e))
            args.given_datasets[name] = path
        try:
            args.dataset_names = catalogue.chosen(args.datasets, list(args.given_datasets))
        except ValueError as e:
            parser.error(str(e))
    args.size = count("--size", args.size, 1, MOST_PLACES)
    for name, default in SCALING_DEFAULTS.items():
        if getattr(args, name) is None:
            setattr(args, name, default)
        elif not args.scale:
            parser.error(f"--{name.replace('_', '-')} is an option of the scaling mode: give "
                         "--scale too, or leave it out")
    if args.scale:
        for name in ("places", "id_queries", "coord_queries"):
            if getattr(args, name) is not None:
                parser.error(f"--{name.replace('_', '-')} is not used with --scale, which "
                             "generates its place files and queries")
        if args.plot is not None:
            parser.error("--plot draws the plots of one comparison; with --scale the plots go "
                         "to --out-dir")
    args.queries = count("--queries", args.queries, 1, MOST_QUERIES)
    args.seed = count("--seed", args.seed, 0, MOST_SEED)
    args.query_budget = count("--query-budget", args.query_budget, 1)
    if args.duplicates is not None:
        try:
            duplicates = float(args.duplicates)
        except ValueError:
            duplicates = math.nan
        if not 0 <= duplicates <= 1:  # also refuses nan
            parser.error(f"--duplicates takes a share from 0 to 1, not {args.duplicates!r}")
        args.duplicates = duplicates
    if args.plot is not None and not args.plot.endswith((".png", ".svg")):
        parser.error(f"--plot draws PNG or SVG, named NAME.png or NAME.svg, not {args.plot!r}")

    args.runs_chosen = args.runs is None and not args.scale  # from the warm-up's estimate
    args.runs = count("--runs", args.runs, 1) if args.runs is not None else \
        (SCALE_RUNS if args.scale else RUNS_RANGE[0])
    args.warmup = count("--warmup", args.warmup, 0)
    try:
        args.timeout = float(args.timeout)
    except ValueError:
        args.timeout = -1.0
    if not args.timeout >= 0:  # also refuses nan
        parser.error(f"--timeout takes a number of seconds, 0 or more, not {args.timeout!r}")
    overrides = {}
    for item in args.program:
        name, sep, path = item.partition("=")
        if not sep or name not in listed.names():
            others = library_names + listed.names('added')
            parser.error(f"--program takes NAME=PATH with one of the five program names"
                         f"{' or ' + ', '.join(others) if others else ''}, not {item!r}")
        overrides[name] = path
    args.overrides = overrides
    args.given = {}  # label -> (path, kind)
    for item in args.add:
        try:
            label, path, kind = given_program(item, args.given, listed)
        except UsageError as e:
            parser.error(str(e))
        args.given[label] = (path, kind)
    # None: the library programs that were built (or given with --program).
    args.library = [] if args.no_library else None
    if args.library_only is not None:
        picked = [name.strip() for name in args.library_only.split(",")]
        unknown = [name for name in picked if name not in library_names]
        if unknown or not picked:
            parser.error(f"--library-only takes names of library programs"
                         f"{named(library_names) or ' (this build lists none)'}, not "
                         f"{', '.join(unknown) or repr('')}")
        args.library = list(dict.fromkeys(picked))
    try:
        args.sizes = [int(s) for s in args.sizes.split(",")]
    except ValueError:
        parser.error(f"--sizes takes comma-separated counts, not {args.sizes!r}")
    for size in args.sizes:
        if not 1 <= size <= MOST_PLACES:
            parser.error(f"--sizes takes counts of places from 1 to {MOST_PLACES:,}, not "
                         f"{size}")
    args.exports = {e.option: getattr(args, e.option) for e in exports.EXPORTS
                    if getattr(args, e.option) is not None}
    for option in [*args.exports, "plot"]:
        path = getattr(args, option)
        if path is not None and not os.path.isdir(os.path.dirname(os.path.abspath(path))):
            parser.error(f"--{option}: the folder of {path} does not exist")
        if path is not None and os.path.isdir(path):
            parser.error(f"--{option}: {path} is a folder; name a file")
    if args.report is not None and \
            (problem := report_folder.target_problem(args.report, args.force)):
        parser.error(f"--report: {problem}")
    if args.report is not None and args.scale and \
            os.path.abspath(args.report) == os.path.abspath(args.out_dir):
        parser.error("--report: name another folder than --out-dir")
    return Options(**{f.name: getattr(args, f.name) for f in dataclasses.fields(Options)})


def unreadable_inputs(args) -> None:
    """Raises UsageError when an input of a single comparison cannot be opened for reading,
    before anything runs. A pipe is opened without waiting for its writer and not read."""
    for what, path in zip(("place file", "identifier query file", "coordinate query file"),
                          given_inputs(args)):
        if path is None:
            continue
        try:
            os.close(os.open(path, os.O_RDONLY | os.O_NONBLOCK))
        except OSError as e:
            raise UsageError(f"cannot read the {what} {path}: {e.strerror}") from None


def error_text(error: Exception) -> str:
    """An error as a message: for a file, its name and the reason."""
    if isinstance(error, OSError) and error.strerror and error.filename is not None:
        return f"{os.fsdecode(error.filename)}: {error.strerror}"
    return str(error)


def find_setup(args: Options) -> Setup:
    """The programs of both builds and the tools that the run goes through; raises UsageError
    for one that is missing."""
    try:
        found = find_programs(args.listed, args.bin_dir, args.overrides, args.library)
    except MissingProgramError as e:
        raise UsageError(f"{e}: build the programs with `cmake --preset release && cmake "
                         "--build --preset release`, or point --bin-dir or --program "
                         "NAME=PATH at them")
    given = args.listed.with_given({label: kind for label, (_, kind) in args.given.items()})
    found += [(program, args.given[program.name][0]) for program in given.of("given")]
    baseline = None
    if args.baseline_bin_dir:
        try:
            # A library program runs in the baseline build too where that build has it.
            other = find_programs(args.listed, args.baseline_bin_dir)
        except MissingProgramError as e:
            raise UsageError(f"--baseline-bin-dir {args.baseline_bin_dir}: {e}")
        running = {program.name for program, _ in found}
        baseline = {program.name: path for program, path in other if program.name in running}
    answer_places = find_helper(HELPER, args.bin_dir)
    if not answer_places:
        raise UsageError(f"the helper {HELPER}, which reads the place file for the checks, "
                         f"is not in {args.bin_dir}: build it with the programs")
    return Setup(found, baseline, Tools(answer_places, find_peak_memory(args.bin_dir)))


def main(argv: list) -> int:
    if sys.stdout is None:
        note("compare: standard output is closed: the tables would have nowhere to go")
        return 2
    args = parse_args(argv)
    started = False  # whether the run has started: a failure after that is status 1
    catch_termination()
    try:
        setup = find_setup(args)
        if problem := output_clash(args, setup):
            raise UsageError(problem)
        # The place file is read once by the programs' reader before anything runs on it,
        # whatever else is given, so that a wrong file is refused with the reader's words.
        if args.suite:
            with tempfile.TemporaryDirectory(prefix="compare-") as folder:
                # A pipe is read once, by the suite itself.
                for path in (p for p in args.given_datasets.values() if not is_pipe(p)):
                    check_places(setup.tools.answer_places, path, folder, args.timeout or None)
        elif not args.scale:
            unreadable_inputs(args)
            # A pipe is read once, by single_comparison().
            if not is_pipe(places := given_inputs(args)[0]):
                with tempfile.TemporaryDirectory(prefix="compare-") as folder:
                    check_places(setup.tools.answer_places, places, folder,
                                 args.timeout or None)
        with report_folder.report_folder(args.report, args.force, note) if args.report else \
                contextlib.nullcontext() as folder:
            started = True
            run = suite_comparison if args.suite else scaling if args.scale else \
                single_comparison
            return run(args, setup, folder)
    except (UsageError, PlaceFileError, catalogue.CacheError) as e:
        note(f"compare: {e}")
        return 2
    except (ToolError, OSError, report_folder.ReportError) as e:
        # What is wrong before anything runs is the command line's; once the run has started,
        # a file that cannot be read or written, or a tool that fails, is the run's failure.
        note(f"compare: {error_text(e)}")
        return 1 if started else 2
    except TooLong as e:
        note(f"compare: {e}")
        return 1
    except (KeyboardInterrupt, Terminated) as e:
        note("\ncompare: interrupted")
        return interrupt_status(e)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
