"""Reads a place file and the query files the way the programs read them.

The comparison needs the file's own identifiers and coordinates to judge answers: how many
records carry an identifier, and where a printed answer really lies. Numbers are converted with
the programs' rules (leading white space, sign, longest numeric prefix, 0 without one), and every
line after the header is a record, blank and short lines included.
"""

import math
import re
from dataclasses import dataclass, field

HEADER = ("name\talternative_names\tosm_type\tosm_id\tclass\ttype\tlon\tlat\tplace_rank\t"
          "importance\tstreet\tcity\tcounty\tstate\tcountry\tcountry_code\tdisplay_name\twest\t"
          "south\teast\tnorth\twikidata\twikipedia\thousenumbers\n")

# Program output and place files are read as UTF-8 with undecodable bytes kept as they are, so
# that names compare byte for byte whatever they hold.
ENCODING = {"encoding": "utf-8", "errors": "surrogateescape"}

_SPACE = "[ \t\n\v\f\r]*"
_INTEGER = re.compile(_SPACE + r"([+-]?\d+)")
_HEX = re.compile(_SPACE + r"([+-]?)0[xX]((?:[0-9a-fA-F]+\.?[0-9a-fA-F]*|\.[0-9a-fA-F]+)"
                  r"(?:[pP][+-]?\d+)?)")
_DECIMAL = re.compile(_SPACE + r"([+-]?(?:(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?"
                      r"|inf(?:inity)?|nan))", re.IGNORECASE)
_INT64_MIN, _INT64_MAX = -(1 << 63), (1 << 63) - 1


def to_int64(text: str) -> int:
    """The leading integer of `text`, saturated at the ends of the signed 64-bit range."""
    m = _INTEGER.match(text)
    return min(max(int(m[1]), _INT64_MIN), _INT64_MAX) if m else 0


def _leading_double(text: str):
    """(value, end) of the floating-point number that begins `text`, or None."""
    if m := _HEX.match(text):
        mantissa = m[2] if "p" in m[2].lower() else m[2] + "p0"
        return float.fromhex(m[1] + "0x" + mantissa), m.end()
    if m := _DECIMAL.match(text):
        return float(m[1]), m.end()
    return None


def to_double(text: str) -> float:
    """The leading floating-point number of `text` (decimal, hexadecimal, inf or nan), or 0."""
    number = _leading_double(text)
    return number[0] if number else 0.0


def six_decimals(value: float) -> str:
    """A coordinate as the programs print it ("%f", which shows the sign of a NaN too)."""
    if math.isnan(value):
        return "-nan" if math.copysign(1.0, value) < 0 else "nan"
    return "%f" % value


def distance(query: tuple, lon: float, lat: float) -> float:
    """The programs' planar distance from the query to a place."""
    return math.sqrt((query[0] - lon) ** 2 + (query[1] - lat) ** 2)


@dataclass
class PlaceIndex:
    """What the comparison knows about the place file, limited to what it asked for."""

    records: int = 0
    by_id: dict = field(default_factory=dict)  # identifier -> [(name, lon, lat), ...]
    by_name: dict = field(default_factory=dict)  # name -> [(lon, lat), ...]

    def places_at(self, name: str, lon: str, lat: str) -> list:
        """Coordinates of every record that prints as `name` at six-decimal `lon`, `lat`."""
        return [(x, y) for x, y in self.by_name.get(name, [])
                if six_decimals(x) == lon and six_decimals(y) == lat]


class PlaceFileError(Exception):
    pass


def read_places(path: str, ids=(), names=()) -> PlaceIndex:
    """Counts the records of `path` and keeps the records whose identifier is in `ids` or whose
    name is in `names`; the rest of a large file is not held in memory."""
    ids, names = set(ids), set(names)
    index = PlaceIndex()
    with open(path, newline="\n", **ENCODING) as f:
        if f.readline() != HEADER:
            raise PlaceFileError(f"{path} does not start with the place file header line")
        for line in f:
            index.records += 1
            columns = line.rstrip("\n").split("\t", 8)
            # A column receives a value only when a tab ends it (the reader stops at a short
            # line), so a line with k tabs sets columns 1 to k.
            tabs = len(columns) - 1
            name = columns[0] if tabs >= 1 else ""
            osm_id = to_int64(columns[3]) if tabs >= 4 else 0
            lon = to_double(columns[6]) if tabs >= 7 else 0.0
            lat = to_double(columns[7]) if tabs >= 8 else 0.0
            if osm_id in ids:
                index.by_id.setdefault(osm_id, []).append((name, lon, lat))
            if name in names:
                index.by_name.setdefault(name, []).append((lon, lat))
    return index


def read_id_queries(path: str) -> list:
    """The identifier of every line, as the identifier programs take it."""
    with open(path, newline="\n", **ENCODING) as f:
        return [to_int64(line) for line in f]


def coord_query(line: str):
    """(lon, lat) when `line` begins with two numbers, white space between them optional, as the
    coordinate programs scan it; None for a line they skip."""
    first = _leading_double(line)
    second = first and _leading_double(line[first[1]:])
    return (first[0], second[0]) if second else None


def read_coord_queries(path: str) -> list:
    """The (lon, lat) of every line that the coordinate programs answer, in order."""
    with open(path, newline="\n", **ENCODING) as f:
        return [q for q in map(coord_query, f) if q is not None]
