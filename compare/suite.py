"""compare.py --suite: every program on every data set of the catalogue (catalogue.py) and the
user's own (--dataset), each in every query mode, in the comparison's own interleaved, paired
rounds with every answer checked (measure.py), then the matrices and verdicts
(suite_matrix.py), the exports and the report folder.

One measurement per data set and query mode: the identifier programs on identifiers present
(or absent) and the coordinate programs on coordinates near places (or uniform), in the same
rounds. The runs' count is planned per measurement as the single comparison plans it, and
after the first warm-up (on the largest data set) the suite says how long it expects to take in all.
"""

import tempfile
import textwrap
import time
from dataclasses import dataclass

from compare import catalogue, exports, rows, suite_matrix
from compare.measure import Progress, measure
from compare.place_data import PlaceFileError, check_places, regular_copy
from compare.runner import ToolError


@dataclass(frozen=True)
class Settings:
    """What the suite runs with, from the command line."""

    bin_dir: object
    cache: str
    size: int
    seed: int
    queries: int
    names: list  # the data sets chosen, catalogue's and --dataset's
    given: dict  # --dataset name -> path
    runs: int
    warmup: int
    timeout: float
    wide: bool


class SuiteProgress(Progress):
    """The comparison's progress line, naming the measurement it belongs to and saying the
    suite's own time spent and its estimate of the time left."""

    def __init__(self, step: int, steps: int, what: str, started: float, suite_end):
        super().__init__(0)
        self.heading = f"[{step}/{steps}] {what}:"
        self.suite_started = started
        self.suite_end = suite_end  # () -> seconds of the suite left, or None

    def start(self, what: str) -> None:
        spent = time.monotonic() - self.suite_started
        left = self.suite_end()
        line = f"{self.heading} {what} ({spent:.0f} s spent" + \
            (f", about {left:.0f} s left)" if left is not None else ")")
        self._write("\r\x1b[K" + line if self.live else line + "\n")


def _queries_drawn(settings: Settings, dataset, given: str, folder: str) -> None:
    """Raises PlaceFileError, with the tool's own words about `given`, when the queries of
    some mode cannot be drawn from a user's file (one that holds no places, or no place with
    numeric coordinates to draw near queries around): found before anything is measured
    rather than after the other data sets were."""
    if dataset.size == 0:  # idqueries' advice for it names an option of its own
        raise PlaceFileError(f"--dataset {dataset.name}: {given} holds no places, so no query "
                             "can be drawn from it")
    for mode in catalogue.QUERY_MODES:
        with tempfile.TemporaryDirectory(prefix="tried-", dir=folder) as tried:
            try:
                catalogue.query_files(settings.bin_dir, dataset, mode, 1, settings.seed, tried)
            except ToolError as e:
                said = str(e).rpartition(" failed with ")[2].partition(": ")[2]
                raise PlaceFileError(f"--dataset {dataset.name}: "
                                     + said.replace(dataset.path, given)) from None


def _datasets(settings: Settings, cache, sample: str, note, folder: str, tools) -> list:
    given = []
    for name, path in settings.given.items():
        if name in settings.names:
            # A pipe or a device is read once, into the run's folder, and checked there as
            # compare.py checks a file, before anything is made or measured.
            places = regular_copy(path, folder, f"given-{len(given)}.tsv")
            if places != path:
                try:
                    check_places(tools.answer_places, places, folder, settings.timeout or None)
                except PlaceFileError as e:
                    raise PlaceFileError(str(e).replace(places, path)) from None
            dataset = catalogue.DataSet(name, places, None, None,
                                        catalogue.count_places(places), True)
            _queries_drawn(settings, dataset, path, folder)
            given.append(dataset)
    placegen = str(settings.bin_dir / "placegen")
    return catalogue.catalogue_sets(settings.names, placegen, cache, settings.size,
                                    settings.seed, sample, note) + given


def run(settings: Settings, programs: list, tools, plan, note, sample: str) -> tuple:
    """Measures every chosen data set in every query mode; returns (the list of
    suite_matrix.Measured, the problems): `programs` are (Program, path) as measure() runs them,
    `tools` its helpers (measure.Tools). `plan(estimates)` plans each measurement's counted
    runs as the single comparison does (and may stop it); `note` says what is going on."""
    cache = catalogue.open_cache(settings.cache)
    note(f"suite: the generated data sets are kept in {cache}")
    measured, problems = [], []
    with tempfile.TemporaryDirectory(prefix="suite-") as folder:
        datasets = _datasets(settings, cache, sample, note, folder, tools)
        # The largest first, so that the estimate made after the first warm-up holds for the
        # rest; the matrices show the data sets in the order chosen.
        steps = sorted(((d, mode) for d in datasets for mode in catalogue.QUERY_MODES),
                       key=lambda step: -step[0].size)
        started = time.monotonic()
        expected = {}  # step -> the seconds it took, or is expected to take

        def suite_left():
            if not expected:
                return None
            return max(sum(expected.values()) - (time.monotonic() - started), 0)

        for number, (dataset, mode) in enumerate(steps, 1):
            what = f"{dataset.name}, {mode['id']} and {mode['coord']}"
            step_started = time.monotonic()

            def step_plan(estimates, number=number, dataset=dataset, step_started=step_started):
                runs = plan(estimates)
                # This step's runs stand for each step to come, in proportion to its places.
                per_place = runs * sum(s for s in estimates.values() if s) / max(dataset.size, 1)
                first = not expected
                for i, (d, _) in enumerate(steps[number - 1:], number):
                    expected[i] = per_place * d.size * (1 + settings.warmup / max(runs, 1))
                expected[number] = time.monotonic() - step_started + per_place * dataset.size
                if first:
                    note(f"suite: {len(steps)} measurements of {len(estimates)} programs, "
                         f"about {_duration(suite_left())} in all (estimated from the warm-up "
                         f"on {dataset.name})")
                return runs

            with tempfile.TemporaryDirectory(prefix="queries-", dir=folder) as query_folder:
                id_queries, coord_queries = catalogue.query_files(
                    settings.bin_dir, dataset, mode, settings.queries, settings.seed,
                    query_folder)
                progress = SuiteProgress(number, len(steps), what, started, suite_left)
                m = measure(programs, dataset.path, id_queries, coord_queries, tools,
                            runs=settings.runs, warmup=settings.warmup,
                            timeout=settings.timeout or None, progress=progress,
                            plan=step_plan)
            expected[number] = time.monotonic() - step_started
            measured.append(suite_matrix.Measured(dataset, mode, rows.build(m)))
            problems += [f"{dataset.name} ({mode['id']}, {mode['coord']}): {p}"
                         for p in m.problems]
    order = {d.name: i for i, d in enumerate(datasets)}
    measured.sort(key=lambda one: (order[one.dataset.name],
                                   catalogue.QUERY_MODES.index(one.mode)))
    return measured, problems


def _duration(seconds: float) -> str:
    if seconds < 100:
        return f"{seconds:.0f} s"
    return f"{seconds / 60:.1f} min" if seconds < 6000 else f"{seconds / 3600:.1f} h"


def lead_lines(settings: Settings, measured: list) -> list:
    """What the matrices show, above them: the data sets and their sizes, the query modes, and
    what a cell holds."""
    seen = list(dict.fromkeys(m.dataset for m in measured))
    sets = ", ".join(f"{d.name} {d.size:,}" for d in seen)
    return [line for said in _lead(settings, seen, sets)
            for line in textwrap.wrap(said, suite_matrix.WIDTH, break_on_hyphens=False)]


def _lead(settings: Settings, seen: list, sets: str) -> list:
    return [f"suite: {len(seen)} data sets ({sets} places; the generated ones with seed "
            f"{settings.seed}), "
            f"{settings.queries:,} queries per mode; each cell is a program's median time per "
            "lookup over the fastest agreeing program's in its column, paired by round "
            "(best: the fastest; ~: not distinguishable from it, some round found it as fast or "
            "faster; wrong: answers that disagree).",
            "modes: pres/abs = identifiers present in the file / absent; near/unif = "
            "coordinates near places / uniform over the globe."]


def documents(settings: Settings, measured: list, problems: list, options: dict) -> dict:
    """The JSON export: the comparison's document of every measurement (exports.json_document,
    each with its data set and mode) and the suite's rows, one per data set, query mode and
    program, with the verdicts."""
    inputs = {"suite": {"size": settings.size, "seed": settings.seed,
                        "queries": settings.queries,
                        # A user's file as given: a pipe was measured from a copy.
                        "datasets": [{"name": d.name,
                                      "path": settings.given[d.name] if d.given else d.path,
                                      "size": d.size,
                                      "layout": d.layout, "seed": d.seed, "given": d.given}
                                     for d in dict.fromkeys(m.dataset for m in measured)]}}
    document = exports.json_document(inputs, options, [m.comparison for m in measured])
    for entry, m in zip(document["comparisons"], measured):
        entry["dataset"], entry["mode"] = m.dataset.name, dict(m.mode)
    document["suite"] = {"rows": suite_matrix.long_rows(measured),
                         "verdicts": suite_matrix.verdicts_of(measured),
                         "problems": problems}
    return document


# The CSV of the matrices: one line per data set, query mode and program.
MATRIX_COLUMNS = ["kind", "dataset", "dataset_size", "dataset_layout", "dataset_seed", "mode",
                  "program", "agree", "failure", "is_fastest", "fastest", "vs_fastest",
                  "vs_fastest_low", "vs_fastest_high", "mean_query_us", "mean_query_us_low",
                  "mean_query_us_high", "building_ms", "building_ms_low", "building_ms_high",
                  "peak_kib", "peak_kib_low", "peak_kib_high", "queries", "runs"]


def matrix_rows(measured: list) -> list:
    return [{k: row.get(k) for k in MATRIX_COLUMNS} for row in suite_matrix.long_rows(measured)]


def write_exports(args, settings: Settings, measured: list, problems: list, text: str,
                  options: dict) -> None:
    exports.write_exports(args.exports, exports.Results(
        lambda: matrix_rows(measured), lambda: text,
        lambda: documents(settings, measured, problems, options), MATRIX_COLUMNS))


def datasets_note(measured: list) -> list:
    return [f"{d.name}: {d.path}" for d in dict.fromkeys(m.dataset for m in measured)]
