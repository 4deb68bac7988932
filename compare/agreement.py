"""Decides whether the programs' answers agree, query by query.

keyscan and nearscan are the references, and they are themselves held against the place file:
every answer must be a record of the file that fits the query, echoing the query as the
program read it. keylist must print exactly what keyscan prints. keyhalving must find exactly
the identifiers that keyscan finds, with the same line where one record carries the identifier
and a line of one of its records where several do. nearsplit must find a place at exactly the
same distance from the query as nearscan's, measured from the place file's own coordinates
rather than from the six printed decimals; every program computes that distance alike (the
C library's pow and sqrt, which place_data.distance calls too), so a place farther by a single
rounding step is a wrong answer; where the query is no finite point, any place is right. The
library programs are held to the same rules: keyhash as keylist, nearflann and nearrtree as
nearsplit.

Answers are compared as the lines printed, and read in full only where lines differ, so that a
million answers are judged in about a second. Answers that do not line up with the queries
(too few, too many, another query echoed) are differences like any other.
"""

import math
from dataclasses import dataclass

from place_data import PlaceIndex, distance, six_decimals
from program_output import parse_answer

NO_ANSWER = "(no answer)"


@dataclass
class Difference:
    position: int  # 0-based index of the query among the answered queries
    query: str
    reference: str  # what the reference printed, or what the place file holds
    answer: str  # what the checked program printed
    reason: str


def query_text(query) -> str:
    return str(query) if isinstance(query, int) else f"{query[0]!r} {query[1]!r}"


def _at(lines: list, i: int) -> str:
    return lines[i] if i < len(lines) else NO_ANSWER


def _count_note(answers: list, queries: list):
    """A difference for answers beyond the queries asked, which no comparison by position
    shows; None when there are none."""
    if len(answers) > len(queries):
        return Difference(len(queries), "(none)", "", answers[len(queries)],
                          f"answered {len(answers)} queries, but only {len(queries)} were asked")
    return None


def id_line(needle: int, place: tuple) -> str:
    name, lon, lat = place
    return f"{needle}: {name} {six_decimals(lon)} {six_decimals(lat)}"


def _id_lines(needle: int, places: PlaceIndex) -> list:
    """Every line an identifier program may print for `needle`."""
    carriers = places.by_id.get(needle, [])
    return [id_line(needle, p) for p in carriers] or [f"{needle}: not found"]


def check_id_reference(answers: list, queries: list, places: PlaceIndex) -> list:
    """The reference identifier answers against the place file."""
    differences = []
    for i, needle in enumerate(queries):
        answer = _at(answers, i)
        allowed = _id_lines(needle, places)
        if answer not in allowed:
            differences.append(Difference(i, str(needle), " or ".join(allowed), answer,
                                          "does not match the place file"))
    if extra := _count_note(answers, queries):
        differences.append(extra)
    return differences


def check_same_lines(answers: list, reference: list, queries: list,
                     reference_name: str = "keyscan") -> list:
    """The program prints exactly what its reference prints."""
    if answers == reference:
        return []
    differences = []
    for i in range(max(len(answers), len(reference))):
        ours, theirs = _at(answers, i), _at(reference, i)
        if ours != theirs:
            query = query_text(queries[i]) if i < len(queries) else "(none)"
            differences.append(Difference(i, query, theirs, ours,
                                          f"differs from {reference_name}"))
    return differences


def _found(line: str) -> bool:
    return line != NO_ANSWER and not line.endswith(": not found")


def check_same_identifiers(answers: list, reference: list, queries: list, places: PlaceIndex,
                           reference_name: str = "keyscan") -> list:
    """The program finds what its reference finds; the line may name another record only where
    several records carry the identifier."""
    if answers == reference:
        return []
    differences = []
    for i, needle in enumerate(queries):
        ours, theirs = _at(answers, i), _at(reference, i)
        if ours == theirs:
            continue
        allowed = _id_lines(needle, places)
        if len(allowed) > 1 and ours in allowed and theirs in allowed:
            continue
        if ours == NO_ANSWER:
            reason = f"answered {len(answers)} of {len(queries)} queries"
        elif _found(ours) != _found(theirs):
            reason = (f"finds what {reference_name} does not" if _found(ours)
                      else f"misses what {reference_name} finds")
        elif ours not in allowed:
            reason = "does not match the place file"
        else:
            reason = f"prints another place than {reference_name}"
        differences.append(Difference(i, str(needle), theirs, ours, reason))
    if extra := _count_note(answers, queries):
        differences.append(extra)
    return differences


def _echo(query: tuple) -> str:
    if query[0] == query[0] and query[1] == query[1]:  # no NaN, whose sign "%f" shows
        return "(%f,%f): " % query
    return f"({six_decimals(query[0])},{six_decimals(query[1])}): "


def _distances(answer, query: tuple, places: PlaceIndex) -> list:
    """Distances from the query to every record that prints as the answer does. A distance
    that is not a number counts as infinite, as nearscan counts it: where every place is at no
    finite distance (no place with a position, squares beyond the doubles), any place is as
    near as any other, and the programs may pick different ones."""
    return [math.inf if math.isnan(d) else d
            for d in (distance(query, lon, lat)
                      for lon, lat in places.places_at(answer.name, answer.lon, answer.lat))]


def check_coord_reference(answers: list, queries: list, places: PlaceIndex) -> list:
    """The reference nearest answers against the place file: a place of the file, and one
    whenever the file has any. Each distinct answer is looked up once."""
    differences, judged = [], {}
    for i, query in enumerate(queries):
        line = _at(answers, i)
        echo = _echo(query)
        if line == NO_ANSWER:
            reason = f"answered {len(answers)} of {len(queries)} queries"
        elif not line.startswith(echo):
            reason = f"echoes another query than {echo[:-2]}"
        else:
            rest = line[len(echo):]
            if rest not in judged:
                judged[rest] = _judge_place(line, query, places)
            if not (reason := judged[rest]):
                continue
        differences.append(Difference(i, query_text(query), "", line, reason))
    if extra := _count_note(answers, queries):
        differences.append(extra)
    return differences


def _judge_place(line: str, query: tuple, places: PlaceIndex) -> str:
    """Why `line` is no right answer from the place file, or "" when it is one."""
    answer = parse_answer(line, "coord")
    if answer is None:
        return "is no result line"
    if answer.found != (places.records > 0):
        return ("finds a place in a file without places" if answer.found
                else "finds no place in a file with places")
    if answer.found and not places.places_at(answer.name, answer.lon, answer.lat):
        return "answers with a place that is not in the place file"
    return ""


def check_same_distance(answers: list, reference: list, queries: list, places: PlaceIndex,
                        reference_name: str = "nearscan") -> list:
    """The program's place lies at the same distance from the query as its reference's."""
    if answers == reference:
        return []
    differences = []
    for i, query in enumerate(queries):
        ours_line, theirs_line = _at(answers, i), _at(reference, i)
        if ours_line == theirs_line:
            continue  # the same line stands for the same places, whatever their distance
        ours, theirs = parse_answer(ours_line, "coord"), parse_answer(theirs_line, "coord")
        if ours is None:
            reason = (f"answered {len(answers)} of {len(queries)} queries"
                      if ours_line == NO_ANSWER else "is no result line")
        elif not ours_line.startswith(_echo(query)):
            reason = f"echoes another query than {_echo(query)[:-2]}"
        elif theirs is None:
            reason = f"{reference_name} gave no answer to compare with"
        elif ours.found != theirs.found:
            reason = (f"finds a place where {reference_name} finds none" if ours.found
                      else f"finds no place where {reference_name} finds one")
        elif not ours.found:
            continue
        else:
            our_distances = _distances(ours, query, places)
            their_distances = _distances(theirs, query, places)
            if not our_distances:
                reason = "answers with a place that is not in the place file"
            elif not all(map(math.isfinite, query)):
                continue  # every place is as near to a point that is none
            elif set(our_distances) & set(their_distances):
                continue
            else:
                # Every digit that tells the two apart: they may differ in the last one.
                reason = (f"lies at distance {min(our_distances)!r}, {reference_name}'s at "
                          f"{min(their_distances, default=math.nan)!r}")
        differences.append(Difference(i, query_text(query), theirs_line, ours_line, reason))
    if extra := _count_note(answers, queries):
        differences.append(extra)
    return differences


def check_same_run(answers: list, first: list, queries: list, run: int) -> list:
    """A later run of a program prints the result lines of its first run."""
    return [Difference(d.position, d.query, d.reference, d.answer,
                       f"run {run} differs from the first run")
            for d in check_same_lines(answers, first, queries)]


def check(program, answers: list, reference: list, queries: list, places: PlaceIndex,
          reference_name: str) -> list:
    """The differences of `program`'s answers, judged as its check in programs.PROGRAMS says."""
    if program.check == "reference":
        judge = check_id_reference if program.kind == "id" else check_coord_reference
        return judge(answers, queries, places)
    if program.check == "same_lines":
        return check_same_lines(answers, reference, queries, reference_name)
    judge = {"same_identifiers": check_same_identifiers,
             "same_distance": check_same_distance}[program.check]
    return judge(answers, reference, queries, places, reference_name)
