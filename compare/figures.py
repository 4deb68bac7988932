"""The figures of a run, in one table: what each is called in the tables, its unit, the step
that the clock or the kernel gives it, how its cells are written, the label of its plot axis and
where a run's own figure comes from. The rows, the tables, the CSV columns, the JSON keys, the
noise mark and the plots all take the figures from here, in this order.

A new figure is one line here and the reading of it in program_output.py (or runner.py, for what
the kernel reports).
"""

from dataclasses import dataclass
from typing import Callable, Optional

from compare import stats


def whole(value, like=None) -> str:
    """A figure in whole units with thousands separators; "-" for None."""
    return "-" if value is None else f"{value:,.0f}"


def three_figures(value, like=None) -> str:
    """Three significant figures, to a thousandth at most (stats.figure_text)."""
    return stats.figure_text(value, 3, like)


def mebibytes(value, like=None) -> str:
    """KiB shown as MiB to three significant figures, to a tenth at most."""
    return stats.figure_text(None if value is None else value / 1024, 3,
                             None if like is None else like / 1024, 1)


@dataclass(frozen=True)
class Figure:
    key: str  # its name in a run, a row, the CSV and the JSON
    heading: Optional[str]  # its column in the tables; None: in the exports only
    unit: str
    # The step of the figure: a spread within it is the clock's step, not noise. None: one
    # step over the number of queries (a mean of whole-µs lookups is known that finely).
    resolution: Optional[float]
    text: Callable  # (value, like=None) -> the cell text, rounded where `like` is
    read: Callable  # (the program's output, the run) -> the figure of one run
    plot_label: Optional[str] = None  # the axis of a plot of it
    summarised: bool = True  # a median and a range per row; False: the same in every run


FIGURES = (
    Figure("reading_ms", "read ms", "ms", 1, whole, lambda out, run: out.reading_ms,
           "reading the records (ms)"),
    Figure("building_ms", "build ms", "ms", 1, whole, lambda out, run: out.building_ms,
           "building the index (ms)"),
    # The queries a run answered: a count that stands among the figures of a run, but that
    # every row takes from the query file.
    Figure("queries", None, "queries", 1, whole, lambda out, run: out.queries,
           summarised=False),
    Figure("total_query_us", None, "µs", 1, whole, lambda out, run: out.total_us,
           "total query time (µs)"),
    Figure("mean_query_us", "µs/lookup", "µs", None, three_figures,
           lambda out, run: out.mean_query_us, "mean time per query (µs)"),
    Figure("peak_kib", "peak MiB", "KiB", 1, mebibytes, lambda out, run: run.peak_kib,
           "peak memory (KiB)"),
)
BY_KEY = {f.key: f for f in FIGURES}
# The figure that the ratios and the verdicts hold programs against, and that the tables lead
# with.
QUERY = "mean_query_us"
# The figures that two builds are held against each other in, in the order the table shows.
AB_FIGURES = ("mean_query_us", "reading_ms", "building_ms")
# The text of a ratio of the QUERY figure where a program stands against itself: a linear scan's
# own (keyscan's, nearscan's: the linear twin of each kind), and the best library's.
TWIN = "linear scan"
BEST_LIBRARY = "best library"
# The figures that every row has a median and a range of.
SUMMARISED = tuple(f for f in FIGURES if f.summarised)
# The figures that the tables show, and that the noise mark's footnote names.
TABLED = tuple(f for f in SUMMARISED if f.heading)


def heading_of(key: str) -> str:
    return BY_KEY[key].heading


def run_figures(out, run, round_no: int) -> dict:
    """The figures of one counted run, as the JSON export lists them."""
    return {"round": round_no, "seconds": round(run.seconds, 4),
            **{f.key: f.read(out, run) for f in FIGURES}}
