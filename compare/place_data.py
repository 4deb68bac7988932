"""What the comparison holds the programs' answers against, asked of the answer_places helper.

The helper reads the place file and the query files with the programs' own reader, query
parsing, result-line printing and distance (answer_places.cpp says what it prints), so that
nothing here reads a number of those files or computes a distance: the queries arrive as the
programs take them, the identifier lines as keyscan may print them, and each distance exactly,
as the programs compute it. The helper is asked for the queries before the runs, and once per
place file after them, for the answers that the checks look at (agreement.wanted_places), so
that a million answers cost a few lines each.
"""

import os
import shutil
import stat
from collections.abc import Sequence
from dataclasses import dataclass, field
from typing import Optional

from compare.runner import ENCODING, quoted, run_program


HELPER = "answer_places"


class PlaceFileError(Exception):
    pass


class Points(Sequence):
    """(lon, lat) of each coordinate query, each pair converted from the helper's exact text when
    it is looked at: the checks look at a query only where answers differ."""

    def __init__(self, lons: list, lats: list):
        self._lons, self._lats = lons, lats

    def __len__(self) -> int:
        return len(self._lons)

    def __getitem__(self, i):
        if isinstance(i, slice):
            return [self[j] for j in range(*i.indices(len(self)))]
        return float(self._lons[i]), float(self._lats[i])


@dataclass
class Queries:
    """The queries of two query files as the programs take them."""

    id: list = field(default_factory=list)  # the identifier of every line
    coord: list = field(default_factory=list)  # (lon, lat) of every line that is answered
    echoes: list = field(default_factory=list)  # how each coordinate query's lines begin


@dataclass
class PlaceAnswers:
    """What the place file says about the answers, limited to what was asked for."""

    records: int = 0
    echoes: list = field(default_factory=list)  # each coordinate query's "(%f,%f): "
    id_lines: dict = field(default_factory=dict)  # identifier -> every line keyscan may print
    counts: dict = field(default_factory=dict)  # (name, "(lon,lat)") -> records printed so
    distances: dict = field(default_factory=dict)  # (name, "(lon,lat)", query) -> [distance]

    def count(self, name: str, position: str) -> int:
        """How many records print as `name` at `position` ("(%f,%f)")."""
        return self.counts.get((name, position), 0)

    def distances_to(self, name: str, position: str, query: int) -> list:
        """The exact distances from the coordinate query at index `query` to every record that
        prints as `name` at `position`, in file order."""
        return self.distances.get((name, position, query), [])


def _request_line(name: str, position: str, queries) -> Optional[bytes]:
    """The helper's input line for one answer; None for a name or position that no record
    prints (a tab, a line feed or a zero byte, where the reader splits or a name ends)."""
    if any(c in text for text in (name, position) for c in "\t\n\0"):
        return None
    return ("%s\t%s\t%s\n" % (name, position, " ".join(map(str, sorted(queries))))).encode(
        **ENCODING)


class _Lines:
    """The helper's output, block by block."""

    def __init__(self, text: str):
        self.lines, self.at = text.split("\n"), 0

    def block(self, label: str) -> int:
        """The count of the block `label`, whose line comes next."""
        line = self.take(1)[0]
        head, _, count = line.rpartition(" ")
        if head != label or not count.isdigit():
            raise PlaceFileError(f"{HELPER} printed {quoted(line)} where the block {label!r} "
                                 "starts")
        return int(count)

    def take(self, count: int) -> list:
        if self.at + count > len(self.lines) - 1:  # the last piece follows the last line feed
            raise PlaceFileError(f"{HELPER} ended its output early")
        taken = self.lines[self.at:self.at + count]
        self.at += count
        return taken


def _ask(helper: str, args: list, request: bytes, folder: str, timeout) -> _Lines:
    """The helper's output for `args` with `request` as its input; raises PlaceFileError with
    the helper's own message when it refuses its input, and OSError for a file that cannot be
    opened (said as Python says it, as for any input of the comparison)."""
    for path in args[1:]:
        with open(path, "rb"):
            pass
    wanted = os.path.join(folder, "answers.wanted")
    with open(wanted, "wb") as f:
        f.write(request)
    try:
        run = run_program(helper, args, wanted, timeout=timeout, folder=folder)
    finally:
        os.unlink(wanted)
    if run.status == 2:
        raise PlaceFileError(run.stderr.strip().removeprefix(f"{HELPER}: "))
    if not run.ok:
        raise PlaceFileError(f"{HELPER} failed with {run.failure()}: {run.stderr.strip()}")
    return _Lines(run.stdout)


def check_places(helper: str, places: str, folder: str,
                 timeout: Optional[float] = None) -> None:
    """Raises PlaceFileError, with the reader's own message, when `places` cannot be read as
    a place file: `helper` reads it with the programs' reader (and no query), so that a wrong
    file is found before any program runs on it. `folder` holds what the helper prints."""
    _ask(helper, ["answers", places, os.devnull, os.devnull], b"", folder, timeout)


def read_queries(helper: str, id_queries: str, coord_queries: str, folder: str,
                 timeout: Optional[float] = None) -> Queries:
    """The queries of the two files as the programs take them, asked of `helper`; `folder`
    holds what it prints while it runs."""
    out, queries = _ask(helper, ["queries", id_queries, coord_queries], b"", folder, timeout), \
        Queries()
    queries.id = list(map(int, out.take(out.block("id queries"))))
    count = out.block("coord queries")  # a column of longitudes, one of latitudes, the echoes
    queries.coord = Points(out.take(count), out.take(count))
    queries.echoes = out.take(count)
    return queries


def read_answers(helper: str, places: str, id_queries: str, coord_queries: str,
                 queries: Queries, wanted: dict, folder: str,
                 timeout: Optional[float] = None) -> PlaceAnswers:
    """Asks `helper` for every line keyscan may print for each identifier of `queries` (read
    from `id_queries` and `coord_queries` by read_queries), and, for each answer of `wanted`
    ((name, position) -> indices of coordinate queries), how many records of `places` print so
    and their distances from those queries. Raises PlaceFileError when the place file cannot
    be read as one, and OSError when a file cannot be opened."""
    keys, lines = [], []
    for key, indices in wanted.items():
        if (line := _request_line(*key, indices)) is not None:
            keys.append((key, sorted(indices)))
            lines.append(line)
    out = _ask(helper, ["answers", places, id_queries, coord_queries], b"".join(lines), folder,
               timeout)
    found = PlaceAnswers(out.block("places"), queries.echoes)
    asked = dict.fromkeys(queries.id)  # in the order first asked, as the helper lists them
    if out.block("identifiers") != len(asked):
        raise PlaceFileError(f"{HELPER} listed another number of identifiers than asked")
    lines, at = out.lines, out.at
    for needle in asked:  # a count, then that many lines
        end = at + 1 + int(lines[at])
        found.id_lines[needle] = lines[at + 1:end]
        at = end
    out.take(at - out.at)  # past them, or an early end of the output said
    if out.block("answers") != len(keys):
        raise PlaceFileError(f"{HELPER} answered another number of answers than asked")
    for (key, indices), line in zip(keys, out.take(len(keys))):
        count, *distances = line.split("\t")
        found.counts[key] = int(count)
        for index, text in zip(indices, distances):
            found.distances[key + (index,)] = list(map(float, text.split()))
    return found


def is_pipe(path: str) -> bool:
    """Whether `path` is a pipe (or a socket), which only one reader can read, and only once,
    such as a shell's <(...). A device is not: copied, one that never ends (/dev/zero) would
    fill the disk."""
    try:
        mode = os.stat(path).st_mode
    except (OSError, ValueError):
        return False
    return stat.S_ISFIFO(mode) or stat.S_ISSOCK(mode)


def regular_copy(path: str, folder: str, name: str) -> str:
    """`path` itself unless it is a pipe, else a copy of what it holds in `folder`: a pipe is
    read once, and the programs and the checks all read the copy."""
    if not is_pipe(path):
        return path
    copy = os.path.join(folder, name)
    with open(path, "rb") as source, open(copy, "wb") as target:
        shutil.copyfileobj(source, target)
    return copy
