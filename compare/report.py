"""Turns a measurement into rows of figures, renders those rows as tables, and gathers the
machine's description for the exports.

Rows are plain dicts of figures (medians, ranges, ratios), so the printed tables, the CSV and
the JSON all come from the same data, and every row has every key (None where a figure does not
apply); a table is a list of columns, each taking its cell text from a row, so another table or
another row is a few lines. Every table shows its rows in groups, each under a rule line that
names it (GROUPS): the five first, then the library programs, then the strategies added beside
the five; a row's "library" and "added" fields say which.

A ratio is always the other program's time over this one's, round by round: above 1 this one is
faster. It is written "N× faster" or "N× slower" with the range of the rounds, and "not
distinguishable" where that range reaches 1 (stats.speed_text).
"""

import json
import os
import platform
import re
import subprocess
import sys
import textwrap
from dataclasses import dataclass
from pathlib import Path
from typing import Callable, Optional

# The writer of whole files is shared with the pictures, in their folder.
sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "pictures"))
import atomic_write  # noqa: E402
import stats  # noqa: E402
from measure import FIGURES, Measurement  # noqa: E402
from programs import INSTALLED, LINEAR_TWINS, ROOT  # noqa: E402

# The headings of the figures that a table shows, which the noise mark's footnote names too.
FIGURE_NAMES = {
    "mean_query_us": "µs/lookup", "reading_ms": "read ms", "building_ms": "build ms",
    "peak_kib": "peak MiB",
}
# The cell text of a linear twin's own ratio.
TWIN = "linear twin"
WIDTH = 100  # the columns that the default table and its notes fit in


# The groups of rows, in the order the tables show them, with the name that the rule line above
# each one carries (none for the five, which stand first).
GROUPS = {"own": "", "library": "library", "added": "own, added", "given": "given"}
# How a verdict line that has no fastest program names the kind of query.
KIND_QUERIES = {"id": "identifier queries", "coord": "coordinate queries"}


def group(row: dict) -> str:
    """The group of a row: "own" (the five), "library", "added" or "given" (--add)."""
    return "library" if row.get("library") else "added" if row.get("added") else \
        "given" if row.get("given") else "own"


def program_cell(row: dict) -> str:
    """A row's program as the tables name it: the name alone (the rule above its group says
    which group it stands in), with "(baseline)" for a baseline build's row."""
    return row["program"] + (" (baseline)" if row.get("build") == "baseline" else "")


def _ratio_keys(row: dict, key: str, ratio: Optional[stats.Ratio]) -> None:
    row[key], row[key + "_low"], row[key + "_high"] = stats.speed_numbers(ratio)


def summary_rows(m: Measurement) -> list:
    """One row per program and build: every figure's median and range, the speed against the
    linear twin of its kind and against the best library, the lookup percentiles and the
    verdict on its answers."""
    by_key = {(c.program.name, c.build): c for c in m.contenders}
    best = _best_libraries(m.contenders)
    rows = []
    for c in m.contenders:
        row = {"program": c.program.name, "build": c.build, "label": c.label,
               "kind": c.program.kind, "strategy": c.program.strategy, "records": m.records,
               "queries": m.queries[c.program.kind], "runs": len(c.runs),
               "failure": c.failure, "agree": c.agree,
               "noisy": [f for f in c.noisy() if f in FIGURE_NAMES] if c.failure is None
               else [], "library": c.program.library, "added": c.program.added,
               "given": c.program.given,
               "where": None}
        for figure, _ in FIGURES:
            s = c.summary(figure) if c.failure is None else None
            row[figure] = s.median if s else None
            row[figure + "_low"] = s.low if s else None
            row[figure + "_high"] = s.high if s else None
        reference = by_key[(LINEAR_TWINS[c.program.kind], c.build)]
        ratio = None
        if reference is c:
            row["relative"] = TWIN
        elif c.failure is None and reference.failure is None:
            ratio = _paired(reference, c, "mean_query_us")
            row["relative"] = stats.speed_text(ratio) if ratio else None
        else:
            row["relative"] = None
        _ratio_keys(row, "speedup", ratio)
        _against_library(row, c, best.get((c.program.kind, c.build)))
        row["latency"] = stats.latency(c.histogram) if c.failure is None else None
        row["histogram"] = dict(sorted(c.histogram.items()))  # lookup µs -> count
        rows.append(row)
    return rows


def _best_libraries(contenders: list) -> dict:
    """(kind, build) -> the library program of that kind and build with the lowest median mean
    query time, among those that ran and were timed (_timed)."""
    return _fastest(contenders, lambda c: c.program.library and _timed(c))


def _timed(c) -> bool:
    """Whether some run of `c` gave a mean query time above 0: one whose every lookup took less
    than the clock's step gives no ratio to another program."""
    return c.failure is None and any(run["mean_query_us"] for run in c.runs)


def _fastest(contenders: list, which: Callable) -> dict:
    """(kind, build) -> the contender among `which` ones with the lowest median mean query
    time, among those that ran."""
    best = {}
    for c in contenders:
        s = c.summary("mean_query_us") if which(c) and c.failure is None else None
        key = (c.program.kind, c.build)
        if s is not None and (key not in best or s.median < best[key][1]):
            best[key] = (c, s.median)
    return {key: c for key, (c, _) in best.items()}


def _against_library(row: dict, c, best) -> None:
    """The program's mean query time against the fastest library program of its kind, as the
    median of the per-round ratios with their range ("vs_library", "library_speedup")."""
    row["best_library"] = best.program.name if best else None
    ratio = None
    if best is c:
        row["vs_library"] = "best library"
    elif best is not None and c.failure is None:
        ratio = _paired(best, c, "mean_query_us")
        row["vs_library"] = stats.speed_text(ratio, best.program.name) if ratio else None
    else:
        row["vs_library"] = None
    _ratio_keys(row, "library_speedup", ratio)


def verdicts(m: Measurement) -> list:
    """Per kind of query, the fastest of the programs of our own (current build) against each
    other one of its kind and against the best library: {"kind", "fastest" (None where no
    program of the kind was timed), "against": [{"program", "text", "ratio", "low", "high"}],
    the ratios being how many times faster the fastest is, "not_compared": [{"program",
    "why"}] for the programs that give no ratio, and "text", the line that says it all}."""
    best = _best_libraries(m.contenders)
    found = []
    for kind in KIND_QUERIES:
        of_kind = [c for c in m.contenders if c.program.kind == kind and c.build == "current"]
        own = [c for c in of_kind if not c.program.library and not c.program.given]
        # The programs given with --add are held against the fastest, never chosen as it.
        given = [c for c in of_kind if c.program.given and _timed(c)]
        if not own:
            continue
        timed = [c for c in own if _timed(c)]
        winner = min(timed, key=lambda c: c.summary("mean_query_us").median, default=None)
        library = best.get((kind, "current"))
        against, not_compared = [], []
        compared = [c for c in timed if c is not winner] + ([library] if library else []) \
            + given
        for other in compared if winner else []:
            ratio = _paired(other, winner, "mean_query_us")
            if ratio is None:  # each was timed, but never in the same round
                not_compared.append({"program": verdict_name(other),
                                     "why": "never timed in the same round"})
                continue
            median, low, high = stats.speed_numbers(ratio)
            against.append({"program": other.program.name,
                            "text": stats.speed_text(ratio, verdict_name(other)),
                            "ratio": median, "low": low, "high": high})
        for c in of_kind:
            if c.failure is not None:
                not_compared.append({"program": verdict_name(c), "why": "failed"})
            elif not _timed(c) and (not c.program.library or library is None):
                not_compared.append({"program": verdict_name(c), "why": "every time is 0"})
        verdict = {"kind": kind, "fastest": winner.program.name if winner else None,
                   "against": against, "not_compared": not_compared}
        verdict["text"] = _verdict_text(verdict)
        found.append(verdict)
    return found


def verdict_name(c) -> str:
    """How a verdict line names a program: by its name, marked where it was given with --add."""
    return c.label if c.program.given else c.program.name


def _verdict_text(v: dict) -> str:
    """The verdict line: the ratios, then in words what could not be compared and why."""
    reasons = {}
    for item in v["not_compared"]:
        reasons.setdefault(item["why"], []).append(item["program"])
    said = []
    for reason, names in reasons.items():
        one = len(names) == 1
        said.append(f"{_names(names)} failed" if reason == "failed" else
                    f"every time of {_names(names)} is 0" if reason == "every time is 0" else
                    f"{_names(names)} {'was' if one else 'were'} {reason} as {v['fastest']}")
    why = "; ".join(said)
    if v["fastest"] is None:
        return f"{KIND_QUERIES[v['kind']]}: no figures to compare ({why})"
    if not v["against"]:
        return f"{v['fastest']}: " + (f"no figures to compare ({why})" if why else
                                       "no other program of its kind to compare with")
    text = f"{v['fastest']}: " + ", ".join(a["text"] for a in v["against"])
    return text + (f"; not compared: {why}" if why else "")


def _names(names: list) -> str:
    return names[0] if len(names) == 1 else ", ".join(names[:-1]) + " and " + names[-1]


def verdict_lines(found: list) -> list:
    """One line per kind: "keyhalving: 14× faster than keyscan (13–15), 1.8× slower than
    keyhash (1.6–2.1)", or in words why there is no figure to compare."""
    return [v["text"] for v in found]


def ab_rows(m: Measurement) -> list:
    """Per program, the current build against the baseline in mean query, reading and building
    time, as the median of the per-round ratios (baseline's time over the current one's:
    above 1 the current build is faster) with their range and the text that says it; empty
    without a baseline."""
    by_key = {(c.program.name, c.build): c for c in m.contenders}
    rows = []
    for c in m.contenders:
        base = by_key.get((c.program.name, "baseline"))
        if c.build != "current" or base is None:
            continue
        row = {"program": c.program.name, "library": c.program.library,
               "added": c.program.added}
        for figure in ("mean_query_us", "reading_ms", "building_ms"):
            ok = c.failure is None and base.failure is None
            ratio = _paired(base, c, figure) if ok else None
            median, low, high = stats.speed_numbers(ratio)
            row[figure] = {"ratio": median, "low": low, "high": high,
                           "text": stats.speed_text(ratio),
                           "verdict": None if ratio is None else
                           "not distinguishable" if not stats.distinguishable(ratio) else
                           "faster" if ratio.low > 1 else "slower"}
        rows.append(row)
    return rows


def _paired(a, b, figure: str) -> Optional[stats.Ratio]:
    """a's figure over b's, round by round."""
    b_rounds = {run["round"]: run[figure] for run in b.runs}
    pairs = [(run[figure], b_rounds[run["round"]]) for run in a.runs if run["round"] in b_rounds]
    return stats.paired_ratio([p for p, _ in pairs], [q for _, q in pairs])


@dataclass
class Column:
    heading: str
    cell: Callable  # row -> text
    right: bool = True
    optional: bool = False  # left out of a printed table where every cell is "-"


def _number(value, digits: int = 0, scale: float = 1) -> str:
    return "-" if value is None else f"{value / scale:,.{digits}f}"


# How each figure is written: whole milliseconds, three significant figures of a mean per
# lookup (to a thousandth of a µs at most), three of the peak memory in MiB.
_FIGURE_TEXT = {
    "reading_ms": lambda v, like=None: _number(v),
    "building_ms": lambda v, like=None: _number(v),
    "mean_query_us": lambda v, like=None: stats.figure_text(v, 3, like),
    "peak_kib": lambda v, like=None: stats.figure_text(
        None if v is None else v / 1024, 3, None if like is None else like / 1024, 1),
}


def spread_cell(figure: str, spread: bool = True, failure: bool = False) -> Callable:
    """The median of `figure`, with its lowest–highest beside it when `spread` and there was
    more than one run, and "*" after it where the runs were noisy; how the program failed in
    place of the figure when `failure`, "-" otherwise."""
    write = _FIGURE_TEXT[figure]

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
            return (TWIN if row["relative"] == TWIN and key == "speedup" else
                    "best library" if row["vs_library"] == "best library" and
                    key == "library_speedup" else "-")
        if spread:
            return row["relative" if key == "speedup" else "vs_library"]
        return stats.speed_short(stats.Ratio(row[key], row[key + "_low"], row[key + "_high"]))
    return cell


# The default table, which fits in 100 columns: the one query figure with its range, the other
# figures as medians, one ratio (each kind's verdict lines under it give the ranges).
SUMMARY = [
    Column("program", program_cell, False),
    Column(FIGURE_NAMES["mean_query_us"], spread_cell("mean_query_us", failure=True)),
    Column(FIGURE_NAMES["reading_ms"], spread_cell("reading_ms", False)),
    Column(FIGURE_NAMES["building_ms"], spread_cell("building_ms", False)),
    Column(FIGURE_NAMES["peak_kib"], spread_cell("peak_kib", False)),
    Column("agree", lambda r: r["agree"], False),
    Column("vs linear twin", _ratio_cell("speedup", False), False),
]

# --wide: every figure with its range, the strategy, and both ratios with theirs.
WIDE = [
    Column("program", program_cell, False),
    Column("strategy", lambda r: r["strategy"], False),
    Column(FIGURE_NAMES["mean_query_us"], spread_cell("mean_query_us", failure=True)),
    Column(FIGURE_NAMES["reading_ms"], spread_cell("reading_ms")),
    Column(FIGURE_NAMES["building_ms"], spread_cell("building_ms")),
    Column(FIGURE_NAMES["peak_kib"], spread_cell("peak_kib")),
    Column("agree", lambda r: r["agree"], False),
    Column("vs linear twin", _ratio_cell("speedup", True), False),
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
    Column(FIGURE_NAMES["mean_query_us"], _ab_cell("mean_query_us"), False),
    Column(FIGURE_NAMES["reading_ms"], _ab_cell("reading_ms"), False),
    Column(FIGURE_NAMES["building_ms"], _ab_cell("building_ms"), False),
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
                                    ("added", "strategies added beside the five (own, added)"),
                                    ("given", "programs given with --add (given)"))
            if name in shown]
    return f"Named rules set apart {' and '.join(said)}." if said else ""


def render(columns: list, rows: list) -> str:
    """A Markdown table, aligned so that it reads as well in a terminal; a rule line that names
    the group sets each group of rows apart from the rows above it."""
    columns = shown_columns(columns, rows)
    cells = [[c.cell(r) for c in columns] for r in rows]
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


def noise_note(rows: list) -> Optional[str]:
    """The footnote of the noise mark, at most two lines of WIDTH, naming each noisy figure
    and the programs whose runs spread so; where that takes more than two lines, the figures
    with the most programs named name one fewer at a time, and say how many more. None where
    no figure was noisy."""
    by_figure = {}
    for r in rows:
        for figure in r["noisy"]:
            by_figure.setdefault(figure, []).append(r["where"] or program_cell(r))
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
            f"{FIGURE_NAMES[f]} of {programs(names, named[f])}"
            for f, names in by_figure.items()) + more, WIDTH, break_on_hyphens=False)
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
    return counted + ", interleaved; figures are medians (lowest–highest)."


def lead_lines(runs: int, warmup: int, rows: list, per_size: bool = False) -> list:
    """What a table of `rows` shows, above it: the runs line and what its rules set apart,
    wrapped to WIDTH."""
    said = " ".join(filter(None, [runs_line(runs, warmup, per_size), groups_line(rows)]))
    return textwrap.wrap(said, WIDTH, break_on_hyphens=False)


def text_report(heading: str, rows: list, ab: list, problems: list, runs: int,
                warmup: int, found: list = (), wide: bool = False) -> str:
    """Everything the comparison prints on standard output: the default table (the current
    build; with `wide`, every column and the baseline's rows too), its noise note and the
    verdict lines of `found` (verdicts()), the single lookups, the builds against each other,
    and the problems."""
    shown = rows if wide else [r for r in rows if r["build"] == "current"]
    parts = [*textwrap.wrap(heading, WIDTH, break_on_hyphens=False),
             *lead_lines(runs, warmup, shown), "",
             render(WIDE if wide else SUMMARY, shown)]
    if note := noise_note(shown):
        parts += ["", note]
    if said := verdict_lines(found):
        parts += [""] + [wrapped for line in said for wrapped in textwrap.wrap(
            line, WIDTH, subsequent_indent="    ", break_on_hyphens=False)]
    parts += ["", "Single lookups, over all counted runs (the clock counts whole µs):", "",
              render(LATENCY, rows)]
    if ab:
        parts += ["", "The current build against the baseline, per round (lowest–highest); a "
                  "range from", "slower to faster is not distinguishable:", "",
                  render(AB, ab)]
    for problem in problems:
        parts += ["", problem]
    return "\n".join(parts) + "\n"


def environment() -> dict:
    """The machine and checkout the figures were taken on."""
    info = {"processor": platform.processor() or platform.machine(),
            "cores": os.cpu_count(), "kernel": f"{platform.system()} {platform.release()}",
            "memory_kib": None, "python": platform.python_version(), "commit": None}
    try:
        with open("/proc/cpuinfo", encoding="utf-8") as f:
            for line in f:
                if line.startswith("model name"):
                    info["processor"] = line.partition(":")[2].strip()
                    break
        with open("/proc/meminfo", encoding="utf-8") as f:
            for line in f:
                if line.startswith("MemTotal:"):
                    info["memory_kib"] = int(line.split()[1])
    except (OSError, ValueError):
        pass
    info.update(project_commit())
    return info


def project_commit(root=ROOT, installed: bool = INSTALLED) -> dict:
    """The commit of the project's own checkout ("commit", and "modified" when it has
    uncommitted changes), or {} when the scripts do not run from one: an installed tree has no
    commit, even where it lies inside someone else's checkout, and neither has a copy of these
    scripts in another project's tree. The git settings of the environment (GIT_DIR and the
    like) are left out, so that they cannot point the question at another repository."""
    if installed:
        return {}
    env = {k: v for k, v in os.environ.items() if not k.startswith("GIT_")}

    def git(*args):
        return subprocess.run(["git", "-C", str(root), *args], capture_output=True, text=True,
                              timeout=10, env=env, stdin=subprocess.DEVNULL)
    try:
        top = git("rev-parse", "--show-toplevel", "HEAD")
        lines = top.stdout.split("\n")
        if top.returncode != 0 or len(lines) < 2 or \
                os.path.realpath(lines[0]) != os.path.realpath(root):
            return {}
        dirty = git("status", "--porcelain", "--untracked-files=no")
        return {"commit": lines[1].strip(), "modified": bool(dirty.stdout.strip())}
    except (OSError, subprocess.TimeoutExpired):
        return {}


def json_document(inputs: dict, options: dict, measurements: list) -> dict:
    """The JSON export: environment, inputs, options, and per measured place file every
    counted run of every program with its summary (layout in the README)."""
    return {
        "environment": environment(),
        "options": options,
        "inputs": inputs,
        "comparisons": [{
            "places": entry["places"],
            "records": m.records,
            "queries": m.queries,
            "programs": [dict(row, runs=c.runs, path=c.path)
                         | {"counted_runs": len(c.runs), "places": entry["places"]}
                         for row, c in zip(summary_rows(m), m.contenders)],
            "verdicts": verdicts(m),
            "baseline": ab_rows(m),
            "problems": m.problems,
        } for entry in measurements for m in [entry["measurement"]]],
    }


# The characters that stand for bytes of a file or a command line that are no UTF-8 (Python
# reads such bytes as lone surrogates, which no UTF-8 output can take).
_UNSHOWABLE = re.compile("[\ud800-\udfff]")


def _escaped(m: re.Match) -> str:
    code = ord(m[0])
    return f"\\x{code - 0xDC00:02x}" if 0xDC80 <= code <= 0xDCFF else f"\\u{code:04x}"


def showable(text: str) -> str:
    """`text` with every byte that was no UTF-8 shown as \\xNN, as Python shows a byte string,
    so that the tables, the exports and the messages can show any name or path."""
    return _UNSHOWABLE.sub(_escaped, text)


def showable_data(value):
    """`value` (dicts, lists and scalars, as in the JSON export) with showable text."""
    if isinstance(value, str):
        return showable(value)
    if isinstance(value, dict):
        return {showable_data(k): showable_data(v) for k, v in value.items()}
    if isinstance(value, (list, tuple)):
        return [showable_data(v) for v in value]
    return value


def write_file(path: str, text: str) -> None:
    """Writes `text` to `path` whole or not at all (atomic_write.py): a failed write leaves
    the old file or none, never half a file. Bytes of the inputs that were no UTF-8 are written
    as showable() shows them."""
    atomic_write.write_whole(path, showable(text).encode("utf-8"), prefix=".compare-")


def write_json(path: str, document: dict) -> None:
    # Escaped before the encoding, where a backslash of the escape becomes JSON's own "\\".
    write_file(path, json.dumps(showable_data(document), indent=1, ensure_ascii=False) + "\n")
