"""Decides whether the programs' answers agree, query by query.

keyscan and nearscan are the linear twins, and they are themselves held against the place file
(the file check): every answer must be a record of the file that fits the query, echoing the
query as the program read it. keylist must print exactly what keyscan prints. keyhalving must
find exactly the identifiers that keyscan finds, with the same line where one record carries
the identifier and a line of one of its records where several do. nearsplit must find a place
at exactly the same distance from the query as nearscan's, measured from the place file's own
coordinates rather than from the six printed decimals, by the programs' own distance (which
the answer_places helper computes, place_data.py), so that a place farther by a single
rounding step is a wrong answer; where the query is no finite point, any place is right. The
library programs are held to the same rules: keyhash and keyswiss as keylist, nearflann and
nearrtree as nearsplit.

Answers are compared as the lines printed, and read in full only where lines differ, so that a
million answers are judged in about a second; the place file is asked only about the answers
that the checks look at (wanted_places). Answers that do not line up with the queries (too few,
too many, another query echoed) are differences like any other.
"""

import math
from dataclasses import dataclass

from compare.place_data import PlaceAnswers
from compare.program_output import parse_answer


NO_ANSWER = "(no answer)"


@dataclass
class Difference:
    position: int  # 0-based index of the query among the answered queries
    query: str
    expected: str  # what the linear twin printed, or what the place file holds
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


def _id_lines(needle: int, places: PlaceAnswers) -> list:
    """Every line an identifier program may print for `needle`."""
    return places.id_lines[needle]


def check_id_file(answers: list, queries: list, places: PlaceAnswers) -> list:
    """The linear twin's identifier answers against the place file."""
    differences, lines = [], places.id_lines
    # Each identifier's lines as a set, made once: one identifier may carry most of a file's
    # records, and a query set asks for it again and again.
    allowed_sets = {}
    for i, needle in enumerate(queries):
        answer = answers[i] if i < len(answers) else NO_ANSWER
        if needle not in allowed_sets:
            allowed_sets[needle] = frozenset(lines[needle])
        if answer not in allowed_sets[needle]:
            differences.append(Difference(i, str(needle), " or ".join(lines[needle]), answer,
                                          "does not match the place file"))
    if extra := _count_note(answers, queries):
        differences.append(extra)
    return differences


def check_same_lines(answers: list, twin: list, queries: list,
                     twin_name: str = "keyscan") -> list:
    """The program prints exactly what its linear twin prints."""
    if answers == twin:
        return []
    differences = []
    for i in range(max(len(answers), len(twin))):
        ours, theirs = _at(answers, i), _at(twin, i)
        if ours != theirs:
            query = query_text(queries[i]) if i < len(queries) else "(none)"
            differences.append(Difference(i, query, theirs, ours,
                                          f"differs from {twin_name}"))
    return differences


def _found(line: str) -> bool:
    return line != NO_ANSWER and not line.endswith(": not found")


def check_same_identifiers(answers: list, twin: list, queries: list, places: PlaceAnswers,
                           twin_name: str = "keyscan") -> list:
    """The program finds what its linear twin finds; the line may name another record only
    where several records carry the identifier."""
    if answers == twin:
        return []
    differences = []
    for i, needle in enumerate(queries):
        ours, theirs = _at(answers, i), _at(twin, i)
        if ours == theirs:
            continue
        allowed = _id_lines(needle, places)
        if len(allowed) > 1 and ours in allowed and theirs in allowed:
            continue
        if ours == NO_ANSWER:
            reason = f"answered {len(answers)} of {len(queries)} queries"
        elif _found(ours) != _found(theirs):
            reason = (f"finds what {twin_name} does not" if _found(ours)
                      else f"misses what {twin_name} finds")
        elif ours not in allowed:
            reason = "does not match the place file"
        else:
            reason = f"prints another place than {twin_name}"
        differences.append(Difference(i, str(needle), theirs, ours, reason))
    if extra := _count_note(answers, queries):
        differences.append(extra)
    return differences


def _position(answer) -> str:
    """The "(lon,lat)" of a found coordinate answer, as its line prints it."""
    return f"({answer.lon},{answer.lat})"


def wanted_places(program, answers: list, twin, wanted: dict) -> None:
    """Adds to `wanted` ((name, position) -> set of coordinate query indices) every answer of
    `program` whose places its check looks up in the place file, with the queries whose
    distances to them it compares: for the file check each distinct answer, and for the others
    both answers wherever a line differs from the linear twin's (`twin`, None when it failed).
    More is asked than the checks may need (lines that echo another query, say), never less."""
    if program.kind != "coord":
        return
    if program.check == "file":
        for rest in {line.partition("): ")[2] for line in answers}:
            answer = parse_answer("(0.000000,0.000000): " + rest, "coord")
            if answer and answer.found:
                wanted.setdefault((answer.name, _position(answer)), set())
    elif twin is not None and answers != twin:
        for i, (ours, theirs) in enumerate(zip(answers, twin)):
            if ours == theirs:
                continue
            for line in (ours, theirs):
                answer = parse_answer(line, "coord")
                if answer and answer.found:
                    wanted.setdefault((answer.name, _position(answer)), set()).add(i)


def _distances(answer, query: int, places: PlaceAnswers) -> list:
    """Distances from the query at index `query` to every record that prints as the answer
    does. A distance that is not a number counts as infinite, as nearscan counts it: where
    every place is at no finite distance (no place with a position, squares beyond the
    doubles), any place is as near as any other, and the programs may pick different ones."""
    return [math.inf if math.isnan(d) else d
            for d in places.distances_to(answer.name, _position(answer), query)]


def check_coord_file(answers: list, queries: list, places: PlaceAnswers) -> list:
    """The linear twin's nearest answers against the place file: a place of the file, and one
    whenever the file has any. Each distinct answer is looked up once."""
    differences, judged = [], {}
    for i in range(len(queries)):
        line = _at(answers, i)
        echo = places.echoes[i]
        if line == NO_ANSWER:
            reason = f"answered {len(answers)} of {len(queries)} queries"
        elif not line.startswith(echo):
            reason = f"echoes another query than {echo[:-2]}"
        else:
            rest = line[len(echo):]
            if rest not in judged:
                judged[rest] = _judge_place(line, places)
            if not (reason := judged[rest]):
                continue
        differences.append(Difference(i, query_text(queries[i]), "", line, reason))
    if extra := _count_note(answers, queries):
        differences.append(extra)
    return differences


def _judge_place(line: str, places: PlaceAnswers) -> str:
    """Why `line` is no right answer from the place file, or "" when it is one."""
    answer = parse_answer(line, "coord")
    if answer is None:
        return "is no result line"
    if answer.found != (places.records > 0):
        return ("finds a place in a file without places" if answer.found
                else "finds no place in a file with places")
    if answer.found and not places.count(answer.name, _position(answer)):
        return "answers with a place that is not in the place file"
    return ""


def check_same_distance(answers: list, twin: list, queries: list, places: PlaceAnswers,
                        twin_name: str = "nearscan") -> list:
    """The program's place lies at the same distance from the query as its linear twin's."""
    if answers == twin:
        return []
    differences = []
    for i in range(len(queries)):
        ours_line, theirs_line = _at(answers, i), _at(twin, i)
        if ours_line == theirs_line:
            continue  # the same line stands for the same places, whatever their distance
        query = queries[i]
        ours, theirs = parse_answer(ours_line, "coord"), parse_answer(theirs_line, "coord")
        echo = places.echoes[i]
        if ours is None:
            reason = (f"answered {len(answers)} of {len(queries)} queries"
                      if ours_line == NO_ANSWER else "is no result line")
        elif not ours_line.startswith(echo):
            reason = f"echoes another query than {echo[:-2]}"
        elif theirs is None:
            reason = f"{twin_name} gave no answer to compare with"
        elif ours.found != theirs.found:
            reason = (f"finds a place where {twin_name} finds none" if ours.found
                      else f"finds no place where {twin_name} finds one")
        elif not ours.found:
            continue
        else:
            our_distances = _distances(ours, i, places)
            their_distances = _distances(theirs, i, places)
            if not our_distances:
                reason = "answers with a place that is not in the place file"
            elif not all(map(math.isfinite, query)):
                continue  # every place is as near to a point that is none
            elif set(our_distances) & set(their_distances):
                continue
            else:
                # Every digit that tells the two apart: they may differ in the last one.
                reason = (f"lies at distance {min(our_distances)!r}, {twin_name}'s at "
                          f"{min(their_distances, default=math.nan)!r}")
        differences.append(Difference(i, query_text(query), theirs_line, ours_line, reason))
    if extra := _count_note(answers, queries):
        differences.append(extra)
    return differences


def check_same_run(answers: list, first: list, queries: list, run: int) -> list:
    """A later run of a program prints the result lines of its first run."""
    return [Difference(d.position, d.query, d.expected, d.answer,
                       f"run {run} differs from the first run")
            for d in check_same_lines(answers, first, queries)]


def check(program, answers: list, twin: list, queries: list, places: PlaceAnswers,
          twin_name: str) -> list:
    """The differences of `program`'s answers, judged as its check in programs.PROGRAMS says
    (`twin`: the answers of its linear twin `twin_name`)."""
    if program.check == "file":
        judge = check_id_file if program.kind == "id" else check_coord_file
        return judge(answers, queries, places)
    if program.check == "same_lines":
        return check_same_lines(answers, twin, queries, twin_name)
    judge = {"same_identifiers": check_same_identifiers,
             "same_distance": check_same_distance}[program.check]
    return judge(answers, twin, queries, places, twin_name)
