"""The comparison's exports, each written whole or not at all: the CSV of the rows, the JSON of
everything, the Markdown of the tables as printed; and beforehand, whether the files that a
comparison is asked to write stay clear of its inputs and of each other (clash): an export
written over the place file, a query file or a program would destroy it, and two exports of one
name would leave only the last.

Every export takes the rows that rows.build() made once; the CSV's columns and the JSON's keys
are the rows' own, the figures' among them in the order of figures.FIGURES. A row key that the
CSV neither has nor leaves out by name stops the CSV (ValueError) rather than vanishing from it.

A file is known by its device and inode where it exists (so a second name, a hard link or a
symbolic link is seen through), and by its folder's real path and its own name where it does
not exist yet.
"""

import csv
import io
import json
import os
import re
from dataclasses import dataclass
from typing import Callable, Optional

from compare.environment import environment
from compare.figures import FIGURES, SUMMARISED
from pictures import atomic_write


def _identity(path: str):
    """(device, inode) of what `path` names, links followed, or None when it names nothing."""
    try:
        st = os.stat(path)
    except (OSError, ValueError):
        return None
    return st.st_dev, st.st_ino


def _location(path: str) -> str:
    """The path that `path` would be written at: its folder's real path and its own name."""
    absolute = os.path.abspath(path)
    return os.path.join(os.path.realpath(os.path.dirname(absolute)), os.path.basename(absolute))


def _same(a: str, b: str) -> bool:
    if _location(a) == _location(b):
        return True
    first, second = _identity(a), _identity(b)
    return first is not None and first == second


def _inside(path: str, folder: str) -> bool:
    """Whether `path` lies in `folder` or below it (a folder that may not exist yet)."""
    top = _location(folder)
    real = os.path.realpath(path)
    return any(p == top or p.startswith(top + os.sep) for p in (_location(path), real))


def clash(outputs: list, inputs: list, folders: list = ()):
    """Why the outputs cannot be written (a message), or None. `outputs` and `inputs` are
    (what, path) pairs, such as ("--csv", "rows.csv") and ("the place file", "p.tsv");
    `folders` are (what, path) of folders that an output replaces whole (a report), in which no
    other output or input may lie."""
    for i, (what, path) in enumerate(outputs):
        for input_what, input_path in inputs:
            if _same(path, input_path):
                return f"{what} {path} is {input_what}: it would be written over"
        for other_what, other in outputs[:i]:
            if _same(path, other):
                return f"{what} {path} is also the file of {other_what}: name another file"
    for what, folder in folders:
        for other_what, path in list(outputs) + list(inputs):
            if _inside(path, folder):
                return (f"{other_what} {path} lies in the folder of {what} {folder}, which is "
                        "replaced whole: name a file outside it")
    return None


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


def json_document(inputs: dict, options: dict, comparisons: list) -> dict:
    """The JSON export: environment, inputs, options, and per measured place file
    (rows.Comparison) every counted run of every program with its row (layout in the
    README)."""
    return {
        "environment": environment(),
        "options": options,
        "inputs": inputs,
        "comparisons": [{
            "places": c.places,
            "records": c.measurement.records,
            "queries": c.measurement.queries,
            "programs": [dict(row, runs=contender.runs, path=contender.path)
                         | {"counted_runs": len(contender.runs)}
                         for row, contender in zip(c.rows, c.measurement.contenders)],
            "verdicts": c.verdicts,
            "baseline": c.ab,
            "problems": c.measurement.problems,
        } for c in comparisons],
    }


# The CSV's columns: first those of a single run's row, in their old order (the figures of a run
# among them), then each figure's range, the groups and the ratios.
CSV_COLUMNS = ["places", "program", "strategy", "records", *[f.key for f in FIGURES],
               "agree", "build", "runs",
               *[f"{f.key}_{end}" for f in SUMMARISED for end in ("low", "high")],
               "library", "speedup_text", "speedup", "speedup_low", "speedup_high",
               "best_library", "library_speedup_text", "library_speedup",
               "library_speedup_low", "library_speedup_high", "given"]
# The row keys that the CSV leaves out: the label (program and build say it), what its columns
# have never held (the kind, the failure, the noisy figures, the added mark), and what a cell
# cannot hold (the percentiles and the histogram). The JSON has them all.
CSV_LEFT_OUT = {"label", "kind", "failure", "noisy", "added", "latency", "histogram"}


# What makes a spreadsheet read a cell as a formula (or, for a tab and a carriage return, as
# where one may hide): a text cell that begins so gets a leading quote, which it reads as text.
_FORMULA_START = ("=", "+", "-", "@", "\t", "\r")


def csv_cell(value):
    """`value` as a CSV cell: a text that a spreadsheet would run as a formula behind a quote
    (OWASP's advice against CSV injection), anything else, numbers included, as it is."""
    if isinstance(value, str) and value.startswith(_FORMULA_START):
        return "'" + value
    return value


def write_csv(path: str, rows: list) -> None:
    """The rows as CSV; raises ValueError for a row key that is neither a column nor left out
    by name, so that a new key is never dropped without a word."""
    text = io.StringIO(newline="")
    writer = csv.DictWriter(text, CSV_COLUMNS)  # extrasaction="raise"
    writer.writeheader()
    writer.writerows({k: csv_cell(v) for k, v in row.items() if k not in CSV_LEFT_OUT}
                     for row in rows)
    write_file(path, text.getvalue())


def write_table_csv(path: str, columns: list, rows: list) -> None:
    """Rows of the keys `columns` as CSV (the suite's matrices, one line per cell); a text
    cell is quoted as in write_csv, since a data set's name is the user's."""
    text = io.StringIO(newline="")
    writer = csv.DictWriter(text, columns)
    writer.writeheader()
    writer.writerows({k: csv_cell(v) for k, v in row.items()} for row in rows)
    write_file(path, text.getvalue())


def write_markdown(path: str, text: str) -> None:
    """The tables as printed (tables.text_report, tables.scaling_report)."""
    write_file(path, text)


@dataclass(frozen=True)
class Results:
    """What a comparison has to export, each part made only where an export asks for it."""

    rows: Callable  # () -> the rows of the CSV
    text: Callable  # () -> the tables as printed, whole (whatever the terminal's width)
    document: Callable  # () -> the JSON document (json_document)
    columns: Optional[list] = None  # the CSV's columns; None: a comparison's rows (write_csv)


@dataclass(frozen=True)
class Export:
    option: str  # its command-line option, --OPTION FILE
    help: str
    write: Callable  # (path, Results) -> None


# Every export, in the order of --help: a new one is a line here.
EXPORTS = (
    Export("csv", "also write the summary rows to this CSV file",
           lambda path, r: write_csv(path, r.rows()) if r.columns is None
           else write_table_csv(path, r.columns, r.rows())),
    Export("json", "also write every run, the summaries, the inputs and the environment to "
           "this JSON file", lambda path, r: write_json(path, r.document())),
    Export("markdown", "also write the tables as printed to this file",
           lambda path, r: write_markdown(path, r.text())),
)


def write_exports(paths: dict, results: Results) -> None:
    """Writes each export that `paths` (option -> file) asks for."""
    for export in EXPORTS:
        if paths.get(export.option):
            export.write(paths[export.option], results)
