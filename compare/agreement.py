"""Decides whether the programs' answers agree, query by query.

keyscan and nearscan are the references, and they are themselves held against the place file:
every answer must be a record of the file that fits the query. keylist must print exactly what
keyscan prints. keyhalving must find exactly the identifiers that keyscan finds, with the same
line where one record carries the identifier and a line of one of its records where several do.
nearsplit must find a place at the same distance from the query as nearscan's, measured from
the place file's own coordinates rather than from the six printed decimals.
"""

from dataclasses import dataclass
from typing import Optional

from place_data import PlaceIndex, distance, six_decimals

# Two correct nearest searches may reach the same distance through differently rounded sums
# (a squared distance compared instead of its root, say); a wrong answer is farther by far more.
DISTANCE_TOLERANCE = 1e-12


@dataclass
class Difference:
    position: int  # 0-based index of the query among the answered queries
    query: str
    reference: str  # what the reference printed, or what the place file holds
    answer: str  # what the checked program printed
    reason: str


def _query_text(query: tuple) -> str:
    return str(query[0]) if len(query) == 1 else f"{query[0]} {query[1]}"


def _aligned(answers: list, queries: list, echo) -> Optional[Difference]:
    """A difference when the answers do not follow the queries one for one, else None."""
    for i, query in enumerate(queries):
        if i >= len(answers):
            return Difference(i, _query_text(query), "", "(no answer)",
                              f"answered {len(answers)} of {len(queries)} queries")
        if answers[i].query != echo(query):
            return Difference(i, _query_text(query), "", answers[i].text,
                              "the result line echoes another query")
    if len(answers) > len(queries):
        return Difference(len(queries), "(none)", "", answers[len(queries)].text,
                          f"answered {len(answers)} queries, but only {len(queries)} were asked")
    return None


def _id_echo(needle: int) -> tuple:
    return (needle,)


def _coord_echo(query: tuple) -> tuple:
    return (six_decimals(query[0]), six_decimals(query[1]))


def id_line(needle: int, place: tuple) -> str:
    name, lon, lat = place
    return f"{needle}: {name} {six_decimals(lon)} {six_decimals(lat)}"


def check_keyscan(answers: list, queries: list, places: PlaceIndex) -> list:
    """The reference identifier answers against the place file."""
    if misaligned := _aligned(answers, queries, _id_echo):
        return [misaligned]
    differences = []
    for i, (needle, answer) in enumerate(zip(queries, answers)):
        lines = [id_line(needle, place) for place in places.by_id.get(needle, [])]
        if answer.found != bool(lines) or (lines and answer.text not in lines):
            expected = " or ".join(lines) if lines else f"{needle}: not found"
            differences.append(Difference(i, str(needle), expected, answer.text,
                                          "does not match the place file"))
    return differences


def check_keylist(answers: list, reference: list) -> list:
    """keylist prints exactly what keyscan prints."""
    differences = []
    for i in range(max(len(answers), len(reference))):
        ours = answers[i].text if i < len(answers) else "(no answer)"
        theirs = reference[i].text if i < len(reference) else "(no answer)"
        if ours != theirs:
            query = (reference[i] if i < len(reference) else answers[i]).query
            differences.append(Difference(i, _query_text(query), theirs, ours,
                                          "differs from keyscan"))
    return differences


def check_keyhalving(answers: list, reference: list, queries: list, places: PlaceIndex) -> list:
    """keyhalving finds what keyscan finds; the line may name another record only where
    several records carry the identifier."""
    if misaligned := _aligned(answers, queries, _id_echo):
        return [misaligned]
    differences = []
    for i, (needle, ours, theirs) in enumerate(zip(queries, answers, reference)):
        carriers = places.by_id.get(needle, [])
        if ours.found != theirs.found:
            reason = "finds what keyscan does not" if ours.found else "misses what keyscan finds"
        elif not ours.found or ours.text == theirs.text:
            continue
        elif len(carriers) > 1 and ours.text in [id_line(needle, p) for p in carriers]:
            continue
        else:
            reason = "prints another place than keyscan"
        differences.append(Difference(i, str(needle), theirs.text, ours.text, reason))
    return differences


def _distances(answer, query: tuple, places: PlaceIndex) -> list:
    """Distances from the query to every record that prints as the answer does."""
    return [distance(query, lon, lat)
            for lon, lat in places.places_at(answer.name, answer.lon, answer.lat)]


def check_nearscan(answers: list, queries: list, places: PlaceIndex) -> list:
    """The reference nearest answers against the place file: a place of the file, and one
    whenever the file has any."""
    if misaligned := _aligned(answers, queries, _coord_echo):
        return [misaligned]
    differences = []
    for i, (query, answer) in enumerate(zip(queries, answers)):
        if answer.found != (places.records > 0):
            reason = "finds a place in a file without places" if answer.found else \
                "finds no place in a file with places"
        elif answer.found and not _distances(answer, query, places):
            reason = "answers with a place that is not in the place file"
        else:
            continue
        differences.append(Difference(i, _query_text(query), "", answer.text, reason))
    return differences


def check_nearsplit(answers: list, reference: list, queries: list, places: PlaceIndex) -> list:
    """nearsplit's place lies at the same distance from the query as nearscan's."""
    if misaligned := _aligned(answers, queries, _coord_echo):
        return [misaligned]
    differences = []
    for i, (query, ours, theirs) in enumerate(zip(queries, answers, reference)):
        if ours.found != theirs.found:
            reason = "finds a place where nearscan finds none" if ours.found else \
                "finds no place where nearscan finds one"
        elif not ours.found or ours.text == theirs.text:
            continue  # the same line stands for the same places, whatever their distance
        else:
            our_distances = _distances(ours, query, places)
            their_distances = _distances(theirs, query, places)
            if not our_distances:
                reason = "answers with a place that is not in the place file"
            elif any(abs(a - b) <= DISTANCE_TOLERANCE * max(a, b)
                     for a in our_distances for b in their_distances):
                continue
            else:
                reason = (f"lies at distance {min(our_distances):.9g}, nearscan's at "
                          f"{min(their_distances):.9g}")
        differences.append(Difference(i, _query_text(query), theirs.text, ours.text, reason))
    return differences
