"""Reads a place file and the query files the way the programs read them.

The comparison needs the file's own identifiers and coordinates to judge answers: how many
records carry an identifier, and where a printed answer really lies. Identifiers are converted
with the programs' rules (leading white space, sign, longest numeric prefix, 0 without one,
ASCII digits only, saturated), coordinates by the C library's strtod as the programs convert
them; every line after the header is a record, blank and short lines included, and a name ends
at a zero byte, where the programs' printing of it ends. A coordinate query line is
scanned by the C library's own sscanf, as the programs scan it: its reading of forms such as
"1e 2" or "0x1p 2" is the library's and no pattern here could copy it with certainty.
"""

import ctypes
import ctypes.util
import math
import os
import re
import shutil
import stat
from dataclasses import dataclass, field

from runner import ENCODING

HEADER = ("name\talternative_names\tosm_type\tosm_id\tclass\ttype\tlon\tlat\tplace_rank\t"
          "importance\tstreet\tcity\tcounty\tstate\tcountry\tcountry_code\tdisplay_name\twest\t"
          "south\teast\tnorth\twikidata\twikipedia\thousenumbers\n")

_INTEGER = re.compile(r"[ \t\n\v\f\r]*([+-]?)0*([0-9]+)")
_INT64_MIN, _INT64_MAX = -(1 << 63), (1 << 63) - 1


def to_int64(text: str) -> int:
    """The leading integer of `text`, saturated at the ends of the signed 64-bit range."""
    if text.isascii() and text.isdigit() and len(text) < 19:  # nearly every identifier
        return int(text)
    m = _INTEGER.match(text)
    if not m:
        return 0
    if len(m[2]) > 19:  # out of range whatever the digits, and maybe too long for int()
        return _INT64_MIN if m[1] == "-" else _INT64_MAX
    return min(max(int(m[1] + m[2]), _INT64_MIN), _INT64_MAX)


def six_decimals(value: float) -> str:
    """A coordinate as the programs print it ("%f", which shows the sign of a NaN too)."""
    if math.isnan(value):
        return "-nan" if math.copysign(1.0, value) < 0 else "nan"
    return "%f" % value


_LIBC = ctypes.CDLL(None)
_STRTOD = _LIBC.strtod
_STRTOD.restype = ctypes.c_double
_STRTOD.argtypes = [ctypes.c_char_p, ctypes.c_void_p]


def to_double(text: str) -> float:
    """The leading floating-point number of `text` as the programs take it: by the C library's
    strtod, whose forms (hexadecimal, infinities, not-a-numbers), overflow to infinity and
    underflow to zero or a subnormal no Python conversion copies exactly. The text ends at a
    zero byte, as the programs' column does."""
    return _STRTOD(text.encode(**ENCODING), None)


_LIBM = ctypes.CDLL(ctypes.util.find_library("m") or None)
_POW = _LIBM.pow
_POW.restype = ctypes.c_double
_POW.argtypes = [ctypes.c_double, ctypes.c_double]


def distance(query: tuple, lon: float, lat: float) -> float:
    """The programs' planar distance from the query to a place, computed as they compute it:
    the C library's pow of each difference, and the square root of their sum. Overflow gives
    infinity there, as in the programs, rather than an exception."""
    return math.sqrt(_POW(query[0] - lon, 2.0) + _POW(query[1] - lat, 2.0))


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
    ids = set(ids)
    wanted_names = set()
    for name in names:
        try:
            wanted_names.add(name.encode(**ENCODING))
        except UnicodeEncodeError:
            pass  # no line of a file holds it
    index = PlaceIndex()
    with open(path, "rb") as f:
        if f.readline().decode(**ENCODING) != HEADER:
            raise PlaceFileError(f"{path} does not start with the place file header line")
        # A file of 20 million places is read here, so every line is first split as bytes only
        # as far as its name and identifier; a line that an answer needs is then read whole.
        records = 0
        for raw in f:
            records += 1
            columns = raw.split(b"\t", 4)
            # A column receives a value only when a tab ends it (the reader stops at a short
            # line), so a line with k tabs sets columns 1 to k.
            tabs = len(columns) - 1
            name = columns[0].partition(b"\0")[0] if tabs >= 1 else b""
            osm_id = 0
            if tabs >= 4:
                text = columns[3]
                osm_id = int(text) if text.isdigit() and len(text) < 19 else \
                    to_int64(text.decode(**ENCODING))  # isdigit() of bytes: ASCII digits only
            wanted_id, wanted_name = osm_id in ids, name in wanted_names
            if not (wanted_id or wanted_name):
                continue  # the coordinates of a record that no answer needs are not read
            columns = raw.decode(**ENCODING).rstrip("\n").split("\t", 8)
            tabs = len(columns) - 1
            name = name.decode(**ENCODING)
            lon = to_double(columns[6]) if tabs >= 7 else 0.0
            lat = to_double(columns[7]) if tabs >= 8 else 0.0
            if wanted_id:
                index.by_id.setdefault(osm_id, []).append((name, lon, lat))
            if wanted_name:
                index.by_name.setdefault(name, []).append((lon, lat))
        index.records = records
    return index


def query_lines(path: str) -> list:
    """The lines of a query file as the programs' line reader delivers them, as bytes without
    their line feeds: a last line without one counts, an empty piece after the last does not."""
    with open(path, "rb") as f:
        lines = f.read().split(b"\n")
    if lines[-1] == b"":
        lines.pop()
    return lines


def id_query(line: bytes) -> int:
    """The identifier that an identifier program takes from `line`."""
    if line.isdigit() and len(line) < 19:  # bytes.isdigit() takes ASCII digits only
        return int(line)
    return to_int64(line.partition(b"\0")[0].decode("ascii", "replace"))


def read_id_queries(path: str) -> list:
    """The identifier of every line, as the identifier programs take it."""
    return list(map(id_query, query_lines(path)))


_SSCANF = _LIBC.sscanf
_PLAIN_PAIR = re.compile(rb"[ \t]*(-?[0-9]{1,15}(?:\.[0-9]{1,15})?)[ \t]+"
                         rb"(-?[0-9]{1,15}(?:\.[0-9]{1,15})?)[ \t\r]*")


def coord_query(line: bytes):
    """(lon, lat) when sscanf(line, "%lf %lf") reads two numbers, as the coordinate programs
    scan it; None for a line they skip. Plain decimal pairs, nearly every line, are read here
    (Python's conversion rounds as the C library's does); every other line goes to sscanf."""
    if m := _PLAIN_PAIR.fullmatch(line):
        return float(m[1]), float(m[2])
    lon, lat = ctypes.c_double(), ctypes.c_double()
    if _SSCANF(line.partition(b"\0")[0], b"%lf %lf", ctypes.byref(lon), ctypes.byref(lat)) != 2:
        return None
    return lon.value, lat.value


def read_coord_queries(path: str) -> list:
    """The (lon, lat) of every line that the coordinate programs answer, in order."""
    return [q for q in map(coord_query, query_lines(path)) if q is not None]


def regular_copy(path: str, folder: str, name: str) -> str:
    """`path` itself when it is a regular file, else a copy of what it holds in `folder`: a
    pipe or a device is read once, and the programs and the checks all read the copy."""
    if stat.S_ISREG(os.stat(path).st_mode):
        return path
    copy = os.path.join(folder, name)
    with open(path, "rb") as source, open(copy, "wb") as target:
        shutil.copyfileobj(source, target)
    return copy
