"""Reads what one of the five programs printed on standard output.

A run prints the reading and building lines, then for every query a result line and a
"Query time" line, then the total. Anything else is refused with the line number and what was
expected there, so that a program whose output drifts is reported instead of silently misread.
"""

import re
from dataclasses import dataclass, field
from typing import Optional

from compare.runner import quoted


class OutputError(Exception):
    """The output does not have the shape that every program prints."""


@dataclass
class Answer:
    """One result line. The query and the coordinates stay as the six-decimal text printed."""

    text: str  # the whole line, without its line feed
    query: tuple  # (needle,) as int for identifiers, (lon, lat) as text for coordinates
    name: Optional[str] = None  # None on a not-found line
    lon: Optional[str] = None
    lat: Optional[str] = None

    @property
    def found(self) -> bool:
        return self.name is not None


@dataclass
class RunOutput:
    reading_ms: int
    building_ms: int
    results: list = field(default_factory=list)  # the result lines, without their line feeds
    query_us: list = field(default_factory=list)  # one figure per result line, same order
    total_us: int = 0  # the sum of query_us, exact even where the printed total wraps

    @property
    def queries(self) -> int:
        return len(self.results)

    @property
    def mean_query_us(self) -> Optional[float]:
        return self.total_us / len(self.results) if self.results else None


# "%f" prints six decimals, or inf/nan for values that are no finite number.
_NUMBER = r"-?(?:[0-9]+\.[0-9]{6}|inf|nan)"
_ID_FOUND = re.compile(rf"(-?[0-9]+): (.*) ({_NUMBER}) ({_NUMBER})", re.DOTALL)
_ID_NOT_FOUND = re.compile(r"(-?[0-9]+): not found")
_COORD_FOUND = re.compile(rf"\(({_NUMBER}),({_NUMBER})\): (.*) \(({_NUMBER}),({_NUMBER})\)",
                          re.DOTALL)
_COORD_NOT_FOUND = re.compile(rf"\(({_NUMBER}),({_NUMBER})\): not found")
_READING = re.compile(r"Reading records: (-?[0-9]+)ms")
_BUILDING = re.compile(r"Building index: (-?[0-9]+)ms")
_QUERY_TIME = re.compile(r"Query time: (-?[0-9]+)us")
_TOTAL = re.compile(r"Total query runtime: (-?[0-9]+)us")


def parse_answer(line: str, kind: str) -> Optional[Answer]:
    """The result line `line` of an identifier ("id") or coordinate ("coord") program, or None.

    A name may hold spaces, parentheses, colons and any other text, so the coordinates are
    taken from the end of the line. The not-found form is tried first: a place whose name
    happens to read "not found" still prints its coordinates after it.
    """
    if kind == "id":
        if m := _ID_NOT_FOUND.fullmatch(line):
            return Answer(line, (int(m[1]),))
        if m := _ID_FOUND.fullmatch(line):
            return Answer(line, (int(m[1]),), m[2], m[3], m[4])
    else:
        if m := _COORD_NOT_FOUND.fullmatch(line):
            return Answer(line, (m[1], m[2]))
        if m := _COORD_FOUND.fullmatch(line):
            return Answer(line, (m[1], m[2]), m[3], m[4], m[5])
    return None


def _wrap32(value: int) -> int:
    """The figure that "%d" prints for a count that went through a signed 32-bit integer."""
    value &= 0xFFFFFFFF
    return value - (1 << 32) if value >= 1 << 31 else value


def parse_run_output(text: str, kind: str) -> RunOutput:
    """Splits a whole standard output into its figures and result lines; raises OutputError.

    A million queries print two million lines, so the lines are taken by position (result and
    time lines alternate) and only the time lines are matched one by one; a result line is
    checked for its shape here and read in full only where an answer has to be judged.
    """
    lines = text.split("\n")
    if lines[-1] != "":
        raise OutputError(f"the output does not end with a line feed (last line: "
                          f"{quoted(lines[-1])})")
    lines.pop()

    def expect(index: int, pattern: re.Pattern, what: str) -> re.Match:
        if index >= len(lines):
            raise OutputError(f"the output ends after line {len(lines)}; expected {what}")
        m = pattern.fullmatch(lines[index])
        if not m:
            raise OutputError(f"line {index + 1} is {quoted(lines[index])}; expected {what}")
        return m

    reading = int(expect(0, _READING, "the reading line")[1])
    building = int(expect(1, _BUILDING, "the building line")[1])
    last = len(lines) - 1
    if last < 2 or not _TOTAL.fullmatch(lines[last]):
        # The total line is missing or misplaced: find the first line out of shape.
        i = 2
        while i < len(lines) and not _TOTAL.fullmatch(lines[i]):
            _expect_result(lines, i, kind)
            expect(i + 1, _QUERY_TIME, "a query time line")
            i += 2
        if i < len(lines):
            raise OutputError(f"line {i + 2} follows the total line: {quoted(lines[i + 1])}")
        expect(i, _TOTAL, "the total line")
    results = lines[2:last:2]
    if last % 2:
        expect(last, _QUERY_TIME, "a query time line")
    if not _heads_ok(results, kind):
        _expect_result(lines, 2 + 2 * _first_bad_result(results, kind), kind)
    # One search over the whole text is many times faster than a match per line. Each match is
    # a whole line, no result line begins as a time line does (checked above), so when the
    # text holds one time line per result line, every line between them is one.
    figures = _QUERY_TIMES.findall(text)
    if len(figures) != len(results):
        for i, line in enumerate(lines[3:last:2]):
            expect(3 + 2 * i, _QUERY_TIME, "a query time line")
        raise OutputError(f"{len(figures)} query time lines for {len(results)} result lines")
    out = RunOutput(reading, building, results, list(map(int, figures)))
    printed_total = int(lines[last][len("Total query runtime: "):-2])
    out.total_us = sum(out.query_us)
    if _wrap32(out.total_us) != printed_total:
        raise OutputError(f"the total line says {printed_total}us but the query times add up "
                          f"to {out.total_us}us")
    return out


_QUERY_TIMES = re.compile(r"\nQuery time: (-?[0-9]+)us(?=\n)")  # the total line follows


def _heads_ok(results: list, kind: str) -> bool:
    """Whether every result line begins as its kind's lines do: "(" for coordinates, a sign
    or a digit for identifiers. That tells a result line from a timing line or from another
    kind's line at the cost of one pass; the rest of each line is judged with the answers."""
    starts = {"("} if kind == "coord" else set("-0123456789")
    return {line[:1] for line in results} <= starts


def _first_bad_result(results: list, kind: str) -> int:
    return next(i for i, line in enumerate(results) if parse_answer(line, kind) is None)


def _expect_result(lines: list, index: int, kind: str) -> None:
    if parse_answer(lines[index], kind) is None:
        raise OutputError(f"line {index + 1} is {quoted(lines[index])}; expected a result line "
                          f"of {'an identifier' if kind == 'id' else 'a coordinate'} program")
