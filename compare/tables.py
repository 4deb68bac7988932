"""The tables of the comparison, rendered from the rows (rows.py) as Markdown that reads as
well in a terminal: the default table and --wide, the single lookups, the builds against each
other, the scaling table, and the lines above and under them. A table is a list of columns, each
taking its cell text from a row, so another table is a few lines; the page (html_report.py)
renders the same columns as HTML.

Every table shows its rows in groups, each under a rule line that names it (GROUPS): the five
first, then the library programs, then the strategies added beside the five; a row's "library"
and "added" fields say which.
"""

import os
import re
import sys
import textwrap
from dataclasses import dataclass
from typing import Callable, Optional

from compare import stats
from compare.figures import AB_FIGURES, BEST_LIBRARY, BY_KEY, QUERY, TABLED, TWIN, heading_of


# The default table and the lines around it fit the terminal's width between these two: the
# widest layout is the whole default table, and a terminal narrower than NARROWEST gets the
# table of NARROWEST (page_width).
WIDTH, NARROWEST = 100, 80

# The groups of rows, in the order the tables show them, with the name that the rule line above
# each one carries (none for the five, which stand first).
GROUPS = {"own": "", "library": "library", "added": "added", "given": "given"}


def group(row: dict) -> str:
    """The group of a row: "own" (the five), "library", "added" or "given" (--add)."""
    return "library" if row.get("library") else "added" if row.get("added") else \
        "given" if row.get("given") else "own"


def program_cell(row: dict) -> str:
    """A row's program as the tables name it: the name alone (the rule above its group says
    which group it stands in), with "(baseline)" for a baseline build's row."""
    return row["program"] + (" (baseline)" if row.get("build") == "baseline" else "")


@dataclass
class Column:
    heading: str
    cell: Callable  # row -> text
    right: bool = True
    optional: bool = False  # left out of a printed table where every cell is "-"
    figure: Optional[str] = None  # the figure (figures.py) of a figure's column


def _number(value) -> str:
    return "-" if value is None else f"{value:,.0f}"


def spread_cell(figure: str, spread: bool = True, failure: bool = False) -> Callable:
    """The median of `figure`, with its lowest–highest beside it when `spread` and there was
    more than one run, and "*" after it where the runs were noisy; how the program failed in
    place of the figure when `failure`, "-" otherwise."""
    write = BY_KEY[figure].text

    def cell(row):
        if row["failure"]:
            return row["failure"] if failure else "-"
        median, low, high = row[figure], row[figure + "_low"], row[figure + "_high"]
        text = write(median)
        if spread and low is not None and row["runs"] > 1:
            # Rounded where the median is, except that a median of 0 has no such place.
            like = median or None
            text += f" ({write(low, like)}–{write(high, like)})"
        return text + ("*" if figure in row["noisy"] else "")
    return cell


def _ratio_cell(key: str, spread: bool) -> Callable:
    """The ratio of `key` ("speedup", "library_speedup") as a cell: its text in full (with
    its range) or, when not `spread`, without the range."""
    def cell(row):
        if row[key] is None:
            return (TWIN if row["speedup_text"] == TWIN and key == "speedup" else
                    BEST_LIBRARY if row["library_speedup_text"] == BEST_LIBRARY and
                    key == "library_speedup" else "-")
        if spread:
            return row[key + "_text"]
        return stats.speed_short(stats.Ratio(row[key], row[key + "_low"], row[key + "_high"]))
    return cell


# The default table, which fits in 100 columns: the query figure with its range, the other
# figures as medians, one ratio (each kind's verdict lines under it give the ranges).
SUMMARY = [
    Column("program", program_cell, False),
    Column(heading_of(QUERY), spread_cell(QUERY, failure=True), figure=QUERY),
    *[Column(f.heading, spread_cell(f.key, False), figure=f.key) for f in TABLED
      if f.key != QUERY],
    Column("agree", lambda r: r["agree"], False),
    Column("vs linear scan", _ratio_cell("speedup", False), False),
]

# --wide: every figure with its range, the strategy, and both ratios with theirs.
WIDE = [
    Column("program", program_cell, False),
    Column("strategy", lambda r: r["strategy"], False),
    Column(heading_of(QUERY), spread_cell(QUERY, failure=True)),
    *[Column(f.heading, spread_cell(f.key)) for f in TABLED if f.key != QUERY],
    Column("agree", lambda r: r["agree"], False),
    Column("vs linear scan", _ratio_cell("speedup", True), False),
    Column("vs best library", _ratio_cell("library_speedup", True), False, optional=True),
]


def _latency_cell(name: str) -> Callable:
    return lambda r: stats.microseconds_text(r["latency"][name]) if r["latency"] else "-"


LATENCY = [
    Column("program", program_cell, False),
    Column("lookups", lambda r: _number(r["queries"] * r["runs"] if r["latency"] else None)),
    *[Column(f"{name} µs", _latency_cell(name)) for name, _ in stats.LATENCY_PERCENTS],
]


def _ab_cell(figure: str) -> Callable:
    def cell(row):
        ratio = row[figure]
        if ratio["ratio"] is None:
            return "-"
        return stats.speed_range(stats.Ratio(ratio["ratio"], ratio["low"], ratio["high"]))
    return cell


AB = [
    Column("program", program_cell, False),
    *[Column(heading_of(figure), _ab_cell(figure), False, figure=figure)
      for figure in AB_FIGURES],
]


def shown_columns(columns: list, rows: list) -> list:
    """The columns a table of `rows` shows: an optional one only where a cell has something."""
    return [c for c in columns if not (c.optional and all(c.cell(r) == "-" for r in rows))]


def rule_before(rows: list, i: int) -> Optional[str]:
    """The name of the group (GROUPS) whose rows start at row i, where a rule line goes above
    it ("" for a group without a name); None where no rule goes there."""
    if i == 0 or group(rows[i]) == group(rows[i - 1]):
        return None
    return GROUPS[group(rows[i])]


def groups_line(rows: list) -> str:
    """What the rule lines of a table of `rows` set apart, as a sentence ("" where all the rows
    are of the five)."""
    shown = {group(r) for r in rows}
    said = [text for name, text in (("library", "the library programs (library)"),
                                    ("added", "strategies added beside the five (added)"),
                                    ("given", "programs given with --add (given)"))
            if name in shown]
    return f"Divider lines set apart {' and '.join(said)}." if said else ""


def markdown_cell(text: str) -> str:
    """`text` as one cell of a Markdown table: a `|` escaped, which would start a cell of its
    own, and a line break written as \\n, which would end the row."""
    return text.replace("|", "\\|").replace("\r\n", "\\n").replace("\n", "\\n") \
        .replace("\r", "\\r")


def render(columns: list, rows: list) -> str:
    """A Markdown table, aligned so that it reads as well in a terminal; a rule line that names
    the group sets each group of rows apart from the rows above it."""
    columns = shown_columns(columns, rows)
    cells = [[markdown_cell(c.cell(r)) for c in columns] for r in rows]
    widths = [max(len(c.heading), *(len(row[i]) for row in cells)) if cells else len(c.heading)
              for i, c in enumerate(columns)]
    rules = [rule_before(rows, i) for i in range(len(rows))]
    # The rule's name stands in the program column (the scaling table's is the second).
    named = next((i for i, c in enumerate(columns) if c.heading == "program"), 0)
    widths[named] = max([widths[named]] + [len(name) + 2 for name in rules if name])

    def line(texts):
        return "| " + " | ".join(t.rjust(w) if c.right else t.ljust(w)
                                 for t, w, c in zip(texts, widths, columns)) + " |"

    rule = "|" + "|".join(("-" * (w + 1) + ":") if c.right else ("-" * (w + 2))
                          for w, c in zip(widths, columns)) + "|"
    body = []
    for name, texts in zip(rules, cells):
        if name is not None:
            body.append("|" + "|".join((f"- {name} " if name and i == named else "")
                                       .ljust(w + 2, "-") for i, w in enumerate(widths)) + "|")
        body.append(line(texts))
    return "\n".join([line([c.heading for c in columns]), rule, *body])


def noise_note(rows: list, name: Callable = program_cell, width: int = WIDTH) -> Optional[str]:
    """The footnote of the noise mark, at most two lines of `width`, naming each noisy figure
    and the programs whose runs spread so; where that takes more than two lines, the figures
    with the most programs named name one fewer at a time, and say how many more. None where
    no figure was noisy. `name` names a row's program (the scaling table adds its size)."""
    by_figure = {}
    for r in rows:
        for figure in r["noisy"]:
            by_figure.setdefault(figure, []).append(name(r))
    if not by_figure:
        return None
    # Short words around the names, so that two lines hold as many of them as they can.
    lead = "* noisy: runs spread over 1/4 of the median beyond the figure's step ("
    more = "): rerun on a quieter machine."

    named = {f: len(names) for f, names in by_figure.items()}  # how many are named

    def programs(names, shown):
        if shown == 0:
            return _plural(len(names), "program")
        return ", ".join(names[:shown]) + (f" and {len(names) - shown} more"
                                           if shown < len(names) else "")
    while True:
        lines = textwrap.wrap(lead + "; ".join(
            f"{heading_of(f)} of {programs(names, named[f])}"
            for f, names in by_figure.items()) + more, width, break_on_hyphens=False)
        if len(lines) <= 2 or not any(named.values()):
            return "\n".join(lines)
        # One name fewer where the most are named: each figure keeps as many as fit.
        named[max(named, key=named.get)] -= 1


def _plural(count: int, what: str) -> str:
    return f"{count} {what}{'' if count == 1 else 's'}"


def runs_line(runs: int, warmup: int, per_size: bool = False) -> str:
    """What the figures are: how many runs, and medians with their range where there are
    several."""
    each = " per size" if per_size else ""
    counted = f"{_plural(runs, 'counted run')} of each program after " \
              f"{_plural(warmup, 'warm-up run')}{each}"
    if runs == 1:
        return counted + "; the figures are that run's."
    return counted + ", interleaved; figures are medians " + range_words(runs) + "."


def range_words(runs: int) -> str:
    """Which range the brackets show (rows.summary_rows): the runs' lowest and highest, from
    10 runs on without the most extreme tenth at each end, as the noise mark and the ratios
    take them."""
    cut = runs // 10
    if not cut:
        return "(lowest–highest run)"
    extreme = "the most extreme run" if cut == 1 else f"the {cut} most extreme runs"
    return f"(lowest–highest of the runs less {extreme} at each end, the range that * goes by)"


def lead_lines(runs: int, warmup: int, rows: list, per_size: bool = False,
               width: int = WIDTH) -> list:
    """What a table of `rows` shows, above it: the runs line and what its rules set apart,
    wrapped to `width`."""
    said = " ".join(filter(None, [runs_line(runs, warmup, per_size), groups_line(rows)]))
    return textwrap.wrap(said, width, break_on_hyphens=False)


# Where a verdict line may break: after the comma before each ratio, and at each semicolon.
_PHRASE_END = re.compile(r"(?<=, )(?=\d|not distinguishable)|(?<=; )")


def wrap_phrases(line: str, width: int, indent: str = "    ") -> list:
    """`line` in lines of at most `width`, broken only between its phrases, each ratio whole
    with its range and name ("1.8× faster (1.6–2.1) than keyhash"), so that a reader can quote
    any of them as it stands; the lines after the first are indented. Only a phrase longer than
    a line on its own is broken inside, at spaces."""
    lines = [""]
    for phrase in _PHRASE_END.split(line):
        lead = indent if len(lines) > 1 else ""
        if lines[-1] and len(lines[-1]) + len(phrase.rstrip()) > width:
            lines.append("")
            lead = indent
        if len(lead + phrase.rstrip()) > width:
            pieces = textwrap.wrap(phrase, width, initial_indent=lead + lines.pop(),
                                   subsequent_indent=indent, break_on_hyphens=False)
            lines += pieces
            continue
        lines[-1] = (lines[-1] or lead) + phrase
    return [text.rstrip() for text in lines if text.strip()]


# How the default table narrows to fit a narrower terminal, one step at a time, each taken only
# while the table is still too wide: first peak memory goes, then the reading time, then the
# lookup time loses its range (its median and * stay), then the building time.
NARROWING = (("drop", "peak_kib"), ("drop", "reading_ms"), ("no range", QUERY),
             ("drop", "building_ms"))
# The builds against each other lose the reading time, then the building time.
AB_NARROWING = (("drop", "reading_ms"), ("drop", "building_ms"))


def table_width(columns: list, rows: list) -> int:
    return len(render(columns, rows).split("\n", 1)[0])


def fitted(columns: list, rows: list, width: int, steps: tuple = NARROWING) -> list:
    """`columns` (the default table's, or the scaling table's) narrowed by `steps`, as few as
    make the table of `rows` fit in `width`; all of them where none does."""
    for step, figure in steps:
        if table_width(columns, rows) <= width:
            break
        if step == "drop":
            columns = [c for c in columns if c.figure != figure]
        else:
            columns = [Column(c.heading, spread_cell(figure, False, failure=True), c.right,
                              c.optional, figure) if c.figure == figure else c
                       for c in columns]
    return columns


def page_width(streams=None) -> int:
    """The width the default table and its lines fit in: COLUMNS where it is set, else the
    width of the terminal that the first of `streams` (standard output, then standard error:
    piped into a pager, the tables still land on the terminal that the progress goes to) is;
    WIDTH where there is neither, and never more than WIDTH nor less than NARROWEST."""
    columns = os.environ.get("COLUMNS", "")
    if columns.isascii() and columns.isdigit() and int(columns) > 0:  # not "²", which int() refuses
        return max(NARROWEST, min(WIDTH, int(columns)))
    for stream in (sys.stdout, sys.stderr) if streams is None else streams:
        try:
            width = os.get_terminal_size(stream.fileno()).columns
        except (AttributeError, ValueError, OSError):  # not a terminal
            continue
        return max(NARROWEST, min(WIDTH, width))
    return WIDTH


def verdict_lines(found: list) -> list:
    """First one line per kind that names who leads ("identifier queries: keyhash is the
    fastest, 1.8× faster (1.6–2.1) than keyhalving"), then one per kind with the fastest of our own
    against the others ("keyhalving: 14× faster (13–15) than keyscan, 1.8× slower (1.6–2.1)
    than keyhash"), or in words why there is no figure to compare."""
    return [v["lead"]["text"] for v in found] + [v["text"] for v in found]


def text_report(heading: str, rows: list, ab: list, problems: list, runs: int,
                warmup: int, found: list = (), wide: bool = False, width: int = WIDTH) -> str:
    """Everything the comparison prints on standard output: the default table (the current
    build; with `wide`, every column and the baseline's rows too), its noise note and the
    verdict lines of `found` (verdicts()), the single lookups, the builds against each other,
    and the problems. The default table and the lines around it fit `width` (fitted); --wide
    is as wide as its cells make it, its lines WIDTH."""
    width = WIDTH if wide else width
    shown = rows if wide else [r for r in rows if r["build"] == "current"]
    parts = [*textwrap.wrap(heading, width, break_on_hyphens=False),
             *lead_lines(runs, warmup, shown, width=width), "",
             render(WIDE if wide else fitted(SUMMARY, shown, width), shown)]
    if note := noise_note(shown, width=width):
        parts += ["", note]
    if said := verdict_lines(found):
        parts += [""] + [wrapped for line in said for wrapped in wrap_phrases(line, width)]
    parts += ["", "Single lookups, over all counted runs (the clock counts whole µs):", "",
              render(LATENCY, rows)]
    if ab:
        parts += ["", "The current build against the baseline, per round (lowest–highest); a "
                  "range from", "slower to faster is not distinguishable:", "",
                  render(AB if wide else fitted(AB, ab, width, AB_NARROWING), ab)]
    for problem in problems:
        parts += ["", problem]
    return "\n".join(parts) + "\n"


def where_cell(row: dict) -> str:
    """A scaling row's program as the noise note names it: with its size."""
    return f"{row['label']} at {row['places']:,} places"


def scaling_columns(wide: bool = False) -> list:
    """The scaling table: the size of each row's place file, then the default table's columns
    (every column with `wide`)."""
    return [Column("places", lambda r: f"{r['places']:,}"), *(WIDE if wide else SUMMARY)]


def scaling_report(rows: list, problems: list, runs: int, warmup: int,
                   wide: bool = False, width: int = WIDTH) -> str:
    """Everything a scaling run prints on standard output: its table (the current build; with
    `wide`, every column and the baseline's rows too), its noise note and the problems; the
    table narrowed to fit `width` as the default table is (fitted), but with `wide`."""
    width = WIDTH if wide else width
    shown = rows if wide else [r for r in rows if r["build"] == "current"]
    columns = scaling_columns(wide)
    parts = [*lead_lines(runs, warmup, shown, per_size=True, width=width), "",
             render(columns if wide else fitted(columns, shown, width), shown)]
    if note := noise_note(shown, where_cell, width):
        parts += ["", note]
    for problem in problems:
        parts += ["", problem]
    return "\n".join(parts) + "\n"
