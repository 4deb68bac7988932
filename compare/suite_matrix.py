"""The suite's matrices: per kind of query a row per program and a column per data set and query
mode, each cell the program's time per lookup as a ratio to its column's fastest agreeing
program (paired round by round, as every ratio of the comparison), the winner marked; the
second matrix of build time and peak memory; the verdict line per kind that says who wins how
many columns and where the ranking flips; and the long rows that the exports write.

Built from the rows.Comparison of each measurement, once; rendered as text that fits the
terminal (80 columns for the default catalogue, a key below where a name must be short).
"""

import math
import textwrap
from dataclasses import dataclass
from typing import Optional

from compare import stats
from compare.figures import BY_KEY, QUERY


KINDS = {"id": "identifier look-ups", "coord": "nearest-place look-ups"}
# How a column names its query mode, in full (the key, the exports) and in the matrix.
MODE_NAMES = {"present": "identifiers present in the file", "absent": "identifiers absent",
              "near": "coordinates near places", "uniform": "coordinates uniform on the globe"}
MODE_SHORT = {"present": "pres", "absent": "abs", "near": "near", "uniform": "unif"}
CELL = 5  # the width of a cell: "best", "1.3", "240", "12k", "fail", "wrong"
GAP = 2  # between two data sets
WIDTH = 80


@dataclass(frozen=True)
class Measured:
    """One measurement of the suite: a data set (catalogue.DataSet) in a query mode (one of
    catalogue.QUERY_MODES), with its rows built once (rows.Comparison)."""

    dataset: object
    mode: dict
    comparison: object


@dataclass(frozen=True)
class Cell:
    program: str
    row: dict  # the program's row of the comparison (rows.summary_rows)
    ratio: Optional[stats.Ratio]  # its time over the column's fastest's, round by round
    fastest: bool


@dataclass(frozen=True)
class Column:
    dataset: object
    mode: str  # the query mode of the column's kind: present, absent, near or uniform
    fastest: Optional[str]  # the fastest agreeing program, None where none was timed
    cells: dict  # program -> Cell


def _timed(c) -> bool:
    return c.failure is None and c.agree == "yes" and any(run[QUERY] for run in c.runs)


def _paired(a, b) -> Optional[stats.Ratio]:
    """a's time per lookup over b's, round by round."""
    b_rounds = {run["round"]: run[QUERY] for run in b.runs}
    pairs = [(run[QUERY], b_rounds[run["round"]]) for run in a.runs if run["round"] in b_rounds]
    return stats.paired_ratio([p for p, _ in pairs], [q for _, q in pairs])


def name_of(c) -> str:
    """A program as the matrices name it: its name, or its --add label."""
    return c.label if c.program.given else c.program.name


def columns(measured: list, kind: str) -> list:
    """The columns of `kind`'s matrix, one per measurement, in the order measured."""
    found = []
    for one in measured:
        comparison = one.comparison
        pairs = [(c, row) for c, row in zip(comparison.measurement.contenders, comparison.rows)
                 if c.program.kind == kind and c.build == "current"]
        timed = [c for c, _ in pairs if _timed(c)]
        best = min(timed, key=lambda c: c.summary(QUERY).median, default=None)
        cells = {}
        for c, row in pairs:
            ratio = _paired(c, best) if best is not None and c is not best and _timed(c) \
                else None
            cells[name_of(c)] = Cell(name_of(c), row, ratio, c is best)
        found.append(Column(one.dataset, one.mode[kind], name_of(best) if best else None,
                            cells))
    return found


def program_order(cols: list) -> list:
    """Every program of the columns, in the order the comparison lists them."""
    return list(dict.fromkeys(p for col in cols for p in col.cells))


def ratio_text(value: float) -> str:
    """A ratio in at most four characters: 1.3, 14, 240, 12k."""
    if value < 9.95:
        return f"{value:.1f}"
    if value < 999.5:
        return f"{value:.0f}"
    return f"{value / 1000:.0f}k" if value < 999500 else "huge"


def time_cell(cell: Optional[Cell], wide: bool = False) -> str:
    if cell is None:
        return "-"
    row = cell.row
    if row["failure"]:
        return "fail"
    if row["agree"] == "no":
        return "wrong"
    if cell.fastest:
        return "best"
    if cell.ratio is None:
        return "-"
    # "~": some round found this program as fast as the fastest or faster.
    text = ("" if stats.distinguishable(cell.ratio) else "~") + ratio_text(cell.ratio.median)
    low, high = ratio_text(cell.ratio.low), ratio_text(cell.ratio.high)
    if wide and low != high:
        text += f" ({low}–{high})"
    return text


def _figure_cell(key: str):
    def cell(c: Optional[Cell], wide: bool = False) -> str:
        if c is None or c.row["failure"] or c.row[key] is None:
            return "-" if c is None or not c.row["failure"] else "fail"
        write = BY_KEY[key].text
        text, low, high = write(c.row[key]), write(c.row[key + "_low"]), \
            write(c.row[key + "_high"])
        if wide and low != high:
            text += f" ({low}–{high})"
        return text
    return cell


def dataset_labels(cols: list, room: int) -> dict:
    """data set name -> how the matrix heads it: the name where it fits in `room`, else a short
    key ("d1", "d2", ...) that the key below the matrix explains, never the name of another
    data set (a --dataset may be called d1)."""
    names = {col.dataset.name for col in cols}
    labels, keyed = {}, 0
    for col in cols:
        name = col.dataset.name
        if name in labels:
            continue
        if len(name) <= room and name.isprintable():
            labels[name] = name
        else:
            keyed += 1
            while f"d{keyed}" in names:
                keyed += 1
            labels[name] = f"d{keyed}"
    return labels


def _grouped(cols: list) -> list:
    """[(data set, [columns of it])], in order."""
    groups = []
    for col in cols:
        if groups and groups[-1][0] == col.dataset:
            groups[-1][1].append(col)
        else:
            groups.append((col.dataset, [col]))
    return groups


def render(cols: list, sub_headings: list, cell, title: str, wide: bool = False,
           fastest_row: bool = False) -> list:
    """The lines of one matrix: a heading line per data set, one per sub-column, a row per
    program, and (with `fastest_row`) the fastest program's own time per lookup. `sub_headings`
    gives each column's sub-heading; `cell(Cell or None, wide)` its text."""
    programs = program_order(cols)
    texts = {p: [cell(col.cells.get(p), wide) for col in cols] for p in programs}
    fastest = []
    if fastest_row:
        for col in cols:
            best = col.cells.get(col.fastest) if col.fastest else None
            fastest.append(BY_KEY[QUERY].text(best.row[QUERY]) if best else "-")
    label_width = max([len(p) for p in programs] + [len("fastest µs")])
    widths = [max([CELL, len(sub_headings[i])] + [len(texts[p][i]) for p in programs]
                  + ([len(fastest[i])] if fastest else [])) for i in range(len(cols))]
    groups = _grouped(cols)
    starts, at = [], 0
    for _, members in groups:
        starts.append(at)
        at += len(members)
    room = min(sum(widths[s:s + len(m)]) + len(m) - 1
               for s, (_, m) in zip(starts, groups))
    labels = dataset_labels(cols, room)

    def line(first: str, cells: list) -> str:
        parts, i = [], 0
        for _, members in groups:
            parts.append(" ".join(cells[i + j].rjust(widths[i + j])
                                  for j in range(len(members))))
            i += len(members)
        return (first.ljust(label_width) + " " * GAP + (" " * GAP).join(parts)).rstrip()

    heads = []
    for start, (dataset, members) in zip(starts, groups):
        span = sum(widths[start:start + len(members)]) + len(members) - 1
        heads.append(labels[dataset.name].rjust(span))
    lines = [title, " " * (label_width + GAP) + (" " * GAP).join(heads),
             line("", sub_headings)]
    lines += [line(p, texts[p]) for p in programs]
    if fastest_row:
        lines.append(line("fastest µs", fastest))
    keys = [f"{label} = {name}" for name, label in labels.items() if label != name]
    if keys:
        lines.append("  ".join(keys))
    return lines


def time_matrix(cols: list, kind: str, wide: bool = False) -> list:
    title = f"{KINDS[kind]}: time per lookup as a multiple of the column's fastest"
    return render(cols, [MODE_SHORT[col.mode] for col in cols], time_cell, title, wide, True)


def cost_matrix(cols: list, kind: str, wide: bool = False) -> list:
    """Build time (ms) and peak memory (MiB) per data set, from its first query mode."""
    firsts = []
    for col in cols:
        if not firsts or firsts[-1].dataset != col.dataset:
            firsts.append(col)
    figures = {"build": _figure_cell("building_ms"), "MiB": _figure_cell("peak_kib")}
    programs = program_order(firsts)
    shown = [Column(col.dataset, sub, col.fastest,
                    {p: _Tagged(col.cells.get(p), figures[sub]) for p in programs})
             for col in firsts for sub in figures]
    return render(shown, [col.mode for col in shown], lambda tagged, w: tagged.text(w),
                  f"{KINDS[kind]}: build ms and peak MiB", wide)


@dataclass(frozen=True)
class _Tagged:
    """A cell with the figure that its column shows."""

    cell: Optional[Cell]
    figure: object

    def text(self, wide: bool) -> str:
        return self.figure(self.cell, wide)


def wins(cols: list) -> dict:
    """program -> the columns it is fastest in."""
    found = {}
    for col in cols:
        if col.fastest:
            found.setdefault(col.fastest, []).append(col)
    return found


def _geometric_mean(cols: list, program: str) -> float:
    """The program's ratios to the fastest, over all columns, as one figure; infinite where it
    failed, answered wrong or did not run in some column."""
    logs = []
    for col in cols:
        cell = col.cells.get(program)
        if cell is None or not (cell.fastest or cell.ratio):
            return math.inf
        logs.append(0.0 if cell.fastest else math.log(cell.ratio.median))
    return math.exp(sum(logs) / len(logs)) if logs else math.inf


def verdict(cols: list, kind: str) -> dict:
    """Who wins how many columns, and where the ranking flips: {"kind", "fastest" (the winner
    of the most columns; among equals the one nearest the fastest over all columns), "wins",
    "columns", "flips": [{"dataset", "mode", "fastest", "ratio", "low", "high",
    "distinguishable", "text"}], "text"}. A flip whose rounds do not all agree on the order is
    said apart, as a column too close to call."""
    won = wins(cols)
    if not won:
        return {"kind": kind, "fastest": None, "wins": 0, "columns": len(cols), "flips": [],
                "text": f"{KINDS[kind]}: no program was timed in any column"}
    overall = min(won, key=lambda p: (-len(won[p]), _geometric_mean(cols, p)))
    flips = []
    for col in cols:
        if col.fastest in (None, overall):
            continue
        mine = col.cells.get(overall)
        where = f"{col.dataset.name} {col.mode}"
        # The overall winner's time over the column's winner's, round by round: the column's
        # winner's speed against it.
        ratio = mine.ratio if mine is not None else None
        flip = {"dataset": col.dataset.name, "mode": col.mode, "fastest": col.fastest,
                "ratio": None, "low": None, "high": None, "distinguishable": True}
        if ratio is None:
            flip["text"] = f"{col.fastest} on {where} ({overall} " + \
                (f"{time_cell(mine)})" if mine else "did not run)")
        else:
            flip.update(ratio=ratio.median, low=ratio.low, high=ratio.high,
                        distinguishable=stats.distinguishable(ratio))
            flip["text"] = f"{col.fastest} on {where}, {stats.speed_text(ratio)}" \
                if flip["distinguishable"] else f"{where} ({col.fastest})"
        flips.append(flip)
    text = f"{KINDS[kind]}: {overall} fastest on {len(won[overall])} of {len(cols)}"
    clear = [f["text"] for f in flips if f["distinguishable"]]
    close = [f["text"] for f in flips if not f["distinguishable"]]
    if clear:
        text += "; " + "; ".join(clear)
    if close:
        text += f"; not distinguishable from {overall} on " + ", ".join(close)
    return {"kind": kind, "fastest": overall, "wins": len(won[overall]), "columns": len(cols),
            "flips": flips, "text": text}


def text_report(measured: list, lead: list, problems: list, wide: bool = False) -> str:
    """Everything the suite prints: the lead lines, per kind its time matrix, its build and
    memory matrix and its verdict, then the problems."""
    out = list(lead)
    verdicts = []
    for kind in KINDS:
        cols = columns(measured, kind)
        if not any(col.cells for col in cols):
            continue
        v = verdict(cols, kind)
        verdicts.append(v)
        out += ["", *time_matrix(cols, kind, wide), "", *cost_matrix(cols, kind, wide)]
    out.append("")
    for v in verdicts:
        out += textwrap.wrap(v["text"], WIDTH, subsequent_indent="  ", break_on_hyphens=False)
    for p in problems:
        out += ["", p]
    return "\n".join(out) + "\n"


def long_rows(measured: list) -> list:
    """One row per data set, query mode and program: the program's row of its comparison with
    the data set's name, size, layout and seed, the query mode, and its ratio to the column's
    fastest agreeing program (time over the fastest's: 1 for the fastest, above 1 slower)."""
    found = []
    for kind in KINDS:
        for col in columns(measured, kind):
            for program, cell in col.cells.items():
                d = col.dataset
                median, low, high = stats.speed_numbers(cell.ratio) if not cell.fastest else \
                    (1.0, 1.0, 1.0)
                found.append(dict(cell.row, dataset=d.name, dataset_size=d.size,
                                  dataset_layout=d.layout, dataset_seed=d.seed,
                                  dataset_given=d.given, mode=col.mode,
                                  fastest=col.fastest, is_fastest=cell.fastest,
                                  vs_fastest=median, vs_fastest_low=low,
                                  vs_fastest_high=high))
    return found


def verdicts_of(measured: list) -> list:
    return [verdict(columns(measured, kind), kind) for kind in KINDS
            if any(col.cells for col in columns(measured, kind))]
