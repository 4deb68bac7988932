"""Turns a measurement into rows of figures, renders those rows as tables, and gathers the
machine's description for the exports.

Rows are plain dicts of figures (medians, ranges, ratios), so the printed tables, the CSV and
the JSON all come from the same data; a table is a list of columns, each taking its cell text
from a row, so another table or another row is a few lines. A library program's row says so in
its "library" field and in its label; the printed tables set such rows apart under a rule.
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
from programs import INSTALLED, REFERENCES, ROOT  # noqa: E402

FIGURE_NAMES = {
    "reading_ms": "reading ms", "building_ms": "building ms", "total_query_us": "query total",
    "mean_query_us": "mean µs/query", "peak_kib": "peak memory",
}


def summary_rows(m: Measurement) -> list:
    """One row per program and build: every figure's median and range, the speed against the
    reference of its kind, the lookup percentiles and the verdict on its answers."""
    by_key = {(c.program.name, c.build): c for c in m.contenders}
    best = _best_libraries(m.contenders)
    rows = []
    for c in m.contenders:
        row = {"program": c.program.name, "build": c.build, "label": c.label,
               "kind": c.program.kind, "strategy": c.program.strategy, "records": m.records,
               "queries": m.queries[c.program.kind], "runs": len(c.runs),
               "failure": c.failure, "agree": c.agree, "noisy": c.noisy(),
               "library": c.program.library}
        for figure, _ in FIGURES:
            s = c.summary(figure) if c.failure is None else None
            row[figure] = s.median if s else None
            row[figure + "_low"] = s.low if s else None
            row[figure + "_high"] = s.high if s else None
        reference = by_key[(REFERENCES[c.program.kind], c.build)]
        if reference is c:
            row["relative"] = "reference"
        elif c.failure is None and reference.failure is None:
            ratio = _paired(reference, c, "mean_query_us")
            row["relative"] = stats.speed_text(ratio)
            row["speedup"] = ratio and vars_of(ratio)
        else:
            row["relative"] = None
        _against_library(row, c, best.get((c.program.kind, c.build)))
        row["latency"] = stats.latency(c.histogram) if c.failure is None else None
        row["histogram"] = dict(sorted(c.histogram.items()))  # lookup µs -> count
        rows.append(row)
    return rows


def _best_libraries(contenders: list) -> dict:
    """(kind, build) -> the library program of that kind and build with the lowest median mean
    query time, among those that ran."""
    best = {}
    for c in contenders:
        s = c.summary("mean_query_us") if c.program.library and c.failure is None else None
        key = (c.program.kind, c.build)
        if s is not None and (key not in best or s.median < best[key][1]):
            best[key] = (c, s.median)
    return {key: c for key, (c, _) in best.items()}


def _against_library(row: dict, c, best) -> None:
    """The program's mean query time against the fastest library program of its kind, as the
    median of the per-round ratios with their range ("vs_library", "library_speedup")."""
    row["best_library"] = best.program.name if best else None
    if best is c:
        row["vs_library"] = "best library"
    elif best is not None and c.failure is None:
        ratio = _paired(best, c, "mean_query_us")
        row["vs_library"] = stats.speed_text(ratio, best.program.name)
        row["library_speedup"] = ratio and vars_of(ratio)
    else:
        row["vs_library"] = None


def ab_rows(m: Measurement) -> list:
    """Per program, current / baseline of the mean query, reading and building times, with the
    range of the per-round ratios and a verdict; empty without a baseline."""
    by_key = {(c.program.name, c.build): c for c in m.contenders}
    rows = []
    for c in m.contenders:
        base = by_key.get((c.program.name, "baseline"))
        if c.build != "current" or base is None:
            continue
        row = {"program": c.program.name, "library": c.program.library}
        for figure in ("mean_query_us", "reading_ms", "building_ms"):
            ok = c.failure is None and base.failure is None
            ratio = _paired(c, base, figure) if ok else None
            row[figure] = {
                "ratio": ratio and vars_of(ratio),
                "verdict": stats.verdict(c.summary(figure), base.summary(figure)) if ok
                else "-",
            }
        rows.append(row)
    return rows


def vars_of(ratio: stats.Ratio) -> dict:
    return {"median": ratio.median, "low": ratio.low, "high": ratio.high}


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


def spread_cell(figure: str, digits: int = 0, scale: float = 1) -> Callable:
    """The median of `figure` with its lowest–highest beside it, or how the program failed."""
    def cell(row):
        if row["failure"]:
            return row["failure"]
        median, low, high = row[figure], row[figure + "_low"], row[figure + "_high"]
        text = _number(median, digits, scale)
        if low is not None and row["runs"] > 1:
            text += f" ({_number(low, digits, scale)}–{_number(high, digits, scale)})"
        return text
    return cell


def _program_cell(row) -> str:
    return row["label"] + (" *" if row["noisy"] else "")


SUMMARY = [
    Column("program", _program_cell, False),
    Column("strategy", lambda r: r["strategy"], False),
    Column("reading ms", spread_cell("reading_ms")),
    Column("building ms", spread_cell("building_ms")),
    Column("query total ms", spread_cell("total_query_us", 3, 1000)),
    Column("mean µs/query", spread_cell("mean_query_us", 3)),
    Column("against the reference", lambda r: r["relative"] or "-", False),
    Column("vs best library", lambda r: r.get("vs_library") or "-", False, optional=True),
    Column("peak MiB", spread_cell("peak_kib", 1, 1024)),
    Column("agree", lambda r: r["agree"], False),
]


def _latency_cell(name: str) -> Callable:
    return lambda r: stats.microseconds_text(r["latency"][name]) if r["latency"] else "-"


LATENCY = [
    Column("program", lambda r: r["label"], False),
    Column("lookups", lambda r: _number(r["queries"] * r["runs"] if r["latency"] else None)),
    *[Column(f"{name} µs", _latency_cell(name)) for name, _ in stats.LATENCY_PERCENTS],
]


def _ab_cell(figure: str) -> Callable:
    def cell(row):
        ratio, verdict = row[figure]["ratio"], row[figure]["verdict"]
        if ratio is None:
            return verdict
        return (f"{ratio['median']:.2f}× ({ratio['low']:.2f}–{ratio['high']:.2f}) "
                f"{verdict}")
    return cell


AB = [
    Column("program", lambda r: r["program"], False),
    Column("mean query time, current / baseline", _ab_cell("mean_query_us"), False),
    Column("reading", _ab_cell("reading_ms"), False),
    Column("building", _ab_cell("building_ms"), False),
]


def shown_columns(columns: list, rows: list) -> list:
    """The columns a table of `rows` shows: an optional one only where a cell has something."""
    return [c for c in columns if not (c.optional and all(c.cell(r) == "-" for r in rows))]


def rule_before(rows: list, i: int) -> bool:
    """Whether a rule line goes above row i: the library programs' rows stand apart from the
    rows around them."""
    return i > 0 and bool(rows[i].get("library")) != bool(rows[i - 1].get("library"))


def render(columns: list, rows: list) -> str:
    """A Markdown table, aligned so that it reads as well in a terminal; a rule line sets the
    library programs' rows apart from the rows around them."""
    columns = shown_columns(columns, rows)
    cells = [[c.cell(r) for c in columns] for r in rows]
    widths = [max(len(c.heading), *(len(row[i]) for row in cells)) if cells else len(c.heading)
              for i, c in enumerate(columns)]

    def line(texts):
        return "| " + " | ".join(t.rjust(w) if c.right else t.ljust(w)
                                 for t, w, c in zip(texts, widths, columns)) + " |"

    rule = "|" + "|".join(("-" * (w + 1) + ":") if c.right else ("-" * (w + 2))
                          for w, c in zip(widths, columns)) + "|"
    body = []
    for i, (row, texts) in enumerate(zip(rows, cells)):
        if rule_before(rows, i):
            body.append("|" + "|".join("-" * (w + 2) for w in widths) + "|")
        body.append(line(texts))
    return "\n".join([line([c.heading for c in columns]), rule, *body])


def noise_note(rows: list, runs: int) -> Optional[str]:
    """The line under the table that names the noisy rows, or None."""
    noisy = [f"{r.get('where', r['label'])} ({', '.join(FIGURE_NAMES[f] for f in r['noisy'])})"
             for r in rows if r["noisy"]]
    if not noisy:
        return None
    return textwrap.fill(
        "* noisy: the runs of " + "; ".join(noisy) + " spread over more than a quarter of "
        f"their median. Try more runs (--runs {max(runs * 3, 10)}) or a quieter machine before "
        "reading much into these figures.", width=100, break_on_hyphens=False)


def text_report(heading: str, rows: list, ab: list, problems: list, runs: int,
                warmup: int) -> str:
    """Everything the comparison prints on standard output."""
    parts = [heading, f"{runs} counted runs of each program after {warmup} warm-up run"
             f"{'' if warmup == 1 else 's'}, interleaved; figures are medians (lowest–highest).",
             "", render(SUMMARY, rows)]
    if note := noise_note(rows, runs):
        parts += ["", note]
    parts += ["", "Single lookups, over all counted runs (the clock counts whole µs):", "",
              render(LATENCY, rows)]
    if ab:
        parts += ["", "Against the baseline build (ratios per round: below 1 is faster):", "",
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
                         | {"counted_runs": len(c.runs)}
                         for row, c in zip(summary_rows(m), m.contenders)],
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
