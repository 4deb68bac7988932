#!/usr/bin/env python3
"""Pictures of one search, drawn from the real strategies.

  search: for each nearest-place query, nearsplit's k-d tree over the place file (its split
          lines down to a depth), the query, the answer and the nodes that nearsplit's descent
          examines, coloured by the order in which it examines them; beside it the same tree
          searched on the query's side of each split line first, with its own examined nodes.
  probes: for each identifier, the pair positions that keyhalving's halving search probes, in
          order, beside how many pairs and records keylist's and keyscan's scans look at.

The data come from search_trace (built next to the programs), which runs the strategies with
their observation hooks; this module only draws what it reports, through gnuplot, to PNG and
SVG. Every picture is written under a temporary name beside it, checked to be whole and only
then renamed (gnuplot_draw.py).

Command line (--help for every option):
  pictures.py search PLACES --query "LON LAT" [--query ...] [--out-dir DIR] [--depth D]
  pictures.py probes PLACES --id ID [--id ...] [--out-dir DIR]

From Python, search_pictures() and probe_pictures() draw and return what each picture shows;
trace_search() and trace_probes() return the data alone (trace_search(..., summary=True) only
the counts and answers, cheap enough to run over every query of a run).

Exit status: 0 when every picture was drawn, 2 for a wrong command line or input that cannot
be drawn, 1 when drawing failed (no gnuplot, gnuplot failing, a picture or standard output that
cannot be written whole).
"""

import sys

# The oldest Python that the project runs on (the comparison uses sys.orig_argv, new in 3.10),
# checked before anything newer is imported, so that an older one says so instead of failing
# inside: this file parses on older ones for the message to show.
if sys.version_info < (3, 10):
    sys.exit("pictures.py needs Python 3.10 or newer; this is Python %s"
             % sys.version.split()[0])

import argparse
import contextlib
import json
import math
import os
import shutil
import stat
import tempfile
from pathlib import Path

# Run as a script, this file's own folder stands first on the path; in its place goes the import
# root of the project's Python, the folder above, which holds the packages pictures and compare.
if __name__ == "__main__":
    sys.path[0] = str(Path(__file__).resolve().parent.parent)

from pictures import gnuplot_draw, termination


ROOT = Path(__file__).resolve().parent.parent
DEFAULT_DEPTH = 6
DEFAULT_DOTS = 20000
FORMATS = ("png", "svg")


class PictureError(Exception):
    """A picture that cannot be made: status 2 for input that cannot be drawn, 1 otherwise."""

    def __init__(self, message: str, status: int = 2):
        super().__init__(message)
        self.status = status


def default_bin_dir() -> Path:
    """Where search_trace is: PLACE_BIN_DIR, else where install_layout.json (put beside this
    file by `cmake --install`) points, else the checkout's release build."""
    if "PLACE_BIN_DIR" in os.environ:
        return Path(os.environ["PLACE_BIN_DIR"])
    here = Path(__file__).resolve().parent
    try:
        layout = json.loads((here / "install_layout.json").read_text(encoding="utf-8"))
    except FileNotFoundError:
        return ROOT / "build" / "release" / "bin"
    return (here / layout["helpers"]).resolve()


def parse_query(text: str) -> tuple:
    """(lon, lat) from "LON LAT" or "LON,LAT"; both must be finite numbers."""
    parts = text.replace(",", " ").split()
    try:
        lon, lat = (float(p) for p in parts)
    except ValueError:
        lon = lat = math.nan
    if not (math.isfinite(lon) and math.isfinite(lat)):
        raise PictureError(f"a query is two numbers, longitude then latitude (\"LON LAT\"), "
                           f"not {text!r}")
    return lon, lat


def parse_id(text: str) -> int:
    try:
        value = int(text.strip())
    except ValueError:
        value = None
    if value is None or not -2**63 <= value < 2**63:
        raise PictureError(f"an identifier is a whole number in the 64-bit range, not {text!r}")
    return value


def check_depth(depth) -> int:
    if isinstance(depth, bool) or not isinstance(depth, int) or depth < 1:
        raise PictureError(f"the depth of the split lines is a whole number of 1 or more, "
                           f"not {depth!r}")
    return depth


def _run_trace(bin_dir, args: list, queries: str) -> dict:
    tracer = Path(bin_dir or default_bin_dir()) / "search_trace"
    if not os.access(tracer, os.X_OK):
        raise PictureError(f"search_trace is not in {tracer.parent}: build it "
                           "(cmake --build --preset release)", 1)
    done = termination.run([str(tracer), *args], queries.encode())
    message = done.stderr.decode("utf-8", "replace").strip()
    if done.returncode == 2:
        raise PictureError(message.removeprefix("search_trace: "))
    if done.returncode != 0:
        raise PictureError(f"search_trace failed with status {done.returncode}: {message}", 1)
    try:
        return json.loads(done.stdout.decode("utf-8", "replace"))
    except ValueError as e:
        raise PictureError(f"search_trace printed something other than a whole trace: {e}", 1)


def trace_search(places, queries: list, *, bin_dir=None, depth: int = DEFAULT_DEPTH,
                 dots: int = DEFAULT_DOTS, summary: bool = False) -> dict:
    """search_trace's report for `queries`, (lon, lat) pairs or their text ("LON LAT")."""
    pairs = [parse_query(q if isinstance(q, str) else " ".join(map(str, q))) for q in queries]
    if not pairs:
        raise PictureError("no query to draw")
    args = ["near", str(places)]
    args += ["--summary"] if summary else ["--depth", str(check_depth(depth)), "--dots", str(dots)]
    # On standard input, since a run's queries may be more than a command line holds; repr
    # keeps every digit.
    text = "".join(f"{float(lon)!r} {float(lat)!r}\n" for lon, lat in pairs)
    return _run_trace(bin_dir, args + ["-"], text)


def trace_probes(places, ids: list, *, bin_dir=None) -> dict:
    """search_trace's report of keyhalving's probes for `ids`, integers or their text."""
    needles = [parse_id(str(i)) for i in ids]
    if not needles:
        raise PictureError("no identifier to draw")
    return _run_trace(bin_dir, ["key", str(places), "-"], "".join(f"{i}\n" for i in needles))


# --- gnuplot --------------------------------------------------------------------------------

have_gnuplot = gnuplot_draw.have_gnuplot
_text = gnuplot_draw.text


def _terminal(image: str, width: int, height: int) -> str:
    return gnuplot_draw.terminal(image, width, height, 11)


def _block(name: str, rows) -> str:
    """A data block of numbers only: text goes into a script through _text()."""
    return f"${name} << EOD\n" + "".join(" ".join(map(str, r)) + "\n" for r in rows) + "EOD\n"


def _draw(script: str, image: Path) -> None:
    try:
        gnuplot_draw.draw(script, image)
    except gnuplot_draw.DrawError as e:
        raise PictureError(str(e), 1) from e


def _count(n: int) -> str:
    return f"{n:,}"


def _order_tics(count: int) -> list:
    """Tics for an examination order from 1 to count: 1, then multiples of the first of 1, 2,
    5, 10, 20, 50, ... that puts at most about six of them on the scale."""
    step = 1
    while count / step > 6:
        step = step * 5 // 2 if str(step)[0] == "2" else step * 2
    return [1] + list(range(step, count + 1, step))[1 if step == 1 else 0:]


def _plural(n: int, word: str) -> str:
    return f"{n:,} {word}" + ("" if n == 1 else "s")


def _coordinate(v) -> str:
    """A coordinate for a title: four decimals, in exponent form when that is shorter; null
    from search_trace is a value that is not a finite number."""
    if v is None:
        return "not finite"
    return f"{v:.4f}" if abs(v) < 1e7 else f"{v:.6g}"


def distance_text(d) -> str:
    """An answer's distance for a title or a caption: search_trace writes null for a distance
    that is not a finite number, which for a query and a place with finite coordinates is
    one beyond a double's range (the squared distance overflows)."""
    return f"{d:.4g}°" if d is not None else "beyond a double's range"


# Beyond this size, a map's coordinates are drawn divided by a power of ten: a view across
# ±1e308 has spans that overflow a double, and gnuplot lays out no axis that long.
_LARGEST_DRAWN = 1e12


def _drawn_scale(trace: dict, query: dict) -> float:
    """1, or the power of ten that brings the largest coordinate of the map under 10."""
    values = list(trace["extent"] or []) + list(query["query"])
    for d in DESCENTS:
        values += [query[d]["answer"]["lon"], query[d]["answer"]["lat"]]
    top = max((abs(v) for v in values if v is not None and math.isfinite(v)), default=0)
    return 1 if top <= _LARGEST_DRAWN else 10.0 ** math.floor(math.log10(top))


def _scaled(trace: dict, query: dict, scale: float) -> tuple:
    """The map's coordinates of `trace` and `query` divided by `scale` (the rest as it is)."""
    if scale == 1:
        return trace, query

    def point(values):
        return [v if v is None else v / scale for v in values]

    def descent(d: dict) -> dict:
        a = d["answer"]
        return {**d, "examined": [[n, depth, *point((lon, lat))]
                                  for n, depth, lon, lat in d["examined"]],
                "answer": {**a, **dict(zip(("lon", "lat"), point((a["lon"], a["lat"]))))}}

    scaled_trace = {**trace, "extent": trace["extent"] and point(trace["extent"]),
                    "dots": [point(p) for p in trace["dots"]],
                    "splits": [{**s, "at": None if s["at"] is None else s["at"] / scale,
                                "cell": point(s["cell"])} for s in trace["splits"]]}
    scaled_query = {**query, "query": point(query["query"]),
                    **{d: descent(query[d]) for d in DESCENTS}}
    return scaled_trace, scaled_query


# The order in which a descent examines nodes: dark blue for the first, to orange for the last.
_PALETTE = ("set palette defined (0 '#1f1f7a', 1 '#5b2c9f', 2 '#b5367a', 3 '#e8613c', "
            "4 '#f2a516')")
DESCENTS = ("nearsplit", "near_side_first")
# Their sizes (ps) are given where they are drawn: smaller in the zoomed inset.
_QUERY_STYLE = "pt 2 lw 3 lc rgb '#000000'"
_ANSWER_STYLE = "pt 6 lw 3 lc rgb '#0a8f3c'"


def _search_points(trace: dict, query: dict) -> tuple:
    """The longitudes and the latitudes that the map must show: the places' extent, the query
    and the answers."""
    xs, ys = [query["query"][0]], [query["query"][1]]
    if trace["extent"]:
        west, south, east, north = trace["extent"]
        xs += [west, east]
        ys += [south, north]
    for d in DESCENTS:
        answer = query[d]["answer"]
        if answer["lon"] is not None and answer["lat"] is not None:
            xs.append(answer["lon"])
            ys.append(answer["lat"])
    return xs, ys


def _in_world(trace: dict, query: dict) -> bool:
    xs, ys = _search_points(trace, query)
    return (all(WORLD[0] <= x <= WORLD[2] for x in xs)
            and all(WORLD[1] <= y <= WORLD[3] for y in ys))


def _search_view(trace: dict, query: dict, radius=None, world: bool = False) -> tuple:
    """The box the map shows: the places' extent grown to hold the query, the answers and the
    circle of `radius` around the query, with a margin, and never empty. In a map of the world
    the margin stops at the poles and at 180°, and only the circle reaches past them."""
    xs, ys = _search_points(trace, query)
    west, east, south, north = min(xs), max(xs), min(ys), max(ys)
    circle = None
    if radius is not None and math.isfinite(radius) and radius > 0:
        qx, qy = query["query"]
        circle = (qx - radius, qy - radius, qx + radius, qy + radius)
        west, south = min(west, circle[0]), min(south, circle[1])
        east, north = max(east, circle[2]), max(north, circle[3])
    if max(east - west, north - south) < 1e-9:  # one point (one place, queried on the spot)
        west, east, south, north = west - 0.5, east + 0.5, south - 0.5, north + 0.5
    span = max(east - west, north - south)
    pad_x = max((east - west) * 0.03, span * 0.03)
    pad_y = max((north - south) * 0.03, span * 0.03)
    view = [west - pad_x, south - pad_y, east + pad_x, north + pad_y]
    if world:
        for i, pad in enumerate((pad_x, pad_y, pad_x, pad_y)):
            bound = WORLD[i]
            past = (lambda v: v < bound) if i < 2 else (lambda v: v > bound)
            if past(view[i]):
                # the world's edge, or the circle's with its margin where it reaches past it
                reach = circle[i] + (-pad if i < 2 else pad) if circle else bound
                view[i] = min(bound, reach) if i < 2 else max(bound, reach)
    return tuple(view)


def _split_segments(trace: dict, view: tuple) -> dict:
    """Each split line across its node's cell, as (x, y, dx, dy), grouped by depth; a side of a
    cell that no split bounds reaches the edge of the view."""
    by_depth = {}
    for s in trace["splits"]:
        if s["at"] is None:
            continue
        west, south, east, north = (v if v is not None else view[i]
                                    for i, v in enumerate(s["cell"]))
        if s["axis"] == 0:
            seg = (s["at"], south, 0, north - south)
        else:
            seg = (west, s["at"], east - west, 0)
        by_depth.setdefault(s["depth"], []).append(seg)
    return by_depth


# The world in longitude and latitude. A map whose places, query and answers all lie in it keeps
# its view inside it where it can, and marks what lies beyond as no place.
WORLD = (-180.0, -90.0, 180.0, 90.0)


def _kept_inside(low: float, high: float, need: tuple, bounds: tuple) -> tuple:
    """The window low..high moved, as far as it can while still holding need[0]..need[1], to
    lie within bounds[0]..bounds[1]."""
    if high > bounds[1]:
        shift = max(0.0, min(high - bounds[1], need[0] - low))
        low, high = low - shift, high - shift
    if low < bounds[0]:
        shift = max(0.0, min(bounds[0] - low, high - need[1]))
        low, high = low + shift, high + shift
    return low, high


class _Layout:
    """Where the two maps go, in pixels from the top left of the canvas. Wide views are stacked,
    one map above the other, so that each keeps a readable width; others stand side by side.
    Each map gets the same number of pixels per degree on both axes. A zoomed inset stands
    beside its map, right of the colour box, so that it covers nothing of the map."""

    HEAD, FOOT = 50, 110                        # figure title; legend and caption
    # Around each map: tics, colour box, title over the root's label, axis label.
    LEFT, RIGHT, TOP, BOTTOM = 80, 150, 62, 55
    INSET_GAP = 20                              # between the colour box's label and the inset

    def __init__(self, view: tuple, world: bool = False):
        west, south, east, north = view
        aspect = (north - south) / (east - west)
        self.stacked = aspect < 0.6
        self.map_w = 1100 if self.stacked else 700
        self.map_h = int(min(max(self.map_w * aspect, 240), 700))
        self.inset_side = 0
        self._place()
        # Equal scales: the view grows along the axis that has room to spare, about its centre,
        # or off it where that keeps a map of the world from running past the poles or 180°.
        per_pixel = max((east - west) / self.map_w, (north - south) / self.map_h)
        cx, cy = (west + east) / 2, (south + north) / 2
        half_w, half_h = per_pixel * self.map_w / 2, per_pixel * self.map_h / 2
        x = (cx - half_w, cx + half_w)
        y = (cy - half_h, cy + half_h)
        if world:
            x = _kept_inside(*x, (west, east), (WORLD[0], WORLD[2]))
            y = _kept_inside(*y, (south, north), (WORLD[1], WORLD[3]))
        self.view = (x[0], y[0], x[1], y[1])

    def _place(self):
        cell_w = self.LEFT + self.map_w + self.RIGHT
        if self.inset_side:
            cell_w += self.inset_side + self.INSET_GAP
        cell_h = self.TOP + self.map_h + self.BOTTOM
        if self.stacked:
            self.width, self.height = cell_w, self.HEAD + 2 * cell_h + self.FOOT
            self.origins = [(0, self.HEAD), (0, self.HEAD + cell_h)]
        else:
            self.width, self.height = 2 * cell_w, self.HEAD + cell_h + self.FOOT
            self.origins = [(0, self.HEAD), (cell_w, self.HEAD)]

    def make_room_for_inset(self):
        self.inset_side = int(min(max(self.map_h * 0.6, 180), 300))
        self._place()

    def inset_box(self, panel: int) -> tuple:
        """The inset's square in pixels (left, top, side), level with the top of its map."""
        ox, oy = self.origins[panel]
        return (ox + self.LEFT + self.map_w + self.RIGHT + self.INSET_GAP // 2,
                oy + self.TOP + 20, self.inset_side)

    def margins(self, panel: int) -> list:
        ox, oy = self.origins[panel]
        w, h = self.width, self.height
        return [f"set lmargin at screen {(ox + self.LEFT) / w:.5f}",
                f"set rmargin at screen {(ox + self.LEFT + self.map_w) / w:.5f}",
                f"set tmargin at screen {1 - (oy + self.TOP) / h:.5f}",
                f"set bmargin at screen {1 - (oy + self.TOP + self.map_h) / h:.5f}"]


def _tics_within(low: float, high: float, bounds: tuple) -> str:
    """A gnuplot tic series over low..high that stops at the bounds: a round step (1, 2 or 5
    times a power of ten) of about a twelfth of the range."""
    rough = (high - low) / 12
    power = 10.0 ** math.floor(math.log10(rough))
    step = next(m * power for m in (1, 2, 5, 10) if m * power >= rough)
    first = math.ceil(max(low, bounds[0]) / step) * step
    last = min(high, bounds[1])
    return f"{first!r}, {step!r}, {last!r}"


def best_circle(centre: tuple, radius: float, steps: int = 180) -> list:
    """The points of a circle of `radius` around `centre`, closed: the search's final best
    distance drawn around the query, inside which every nearer place would have to lie."""
    x, y = centre
    return [(x + radius * math.cos(2 * math.pi * i / steps),
             y + radius * math.sin(2 * math.pi * i / steps)) for i in range(steps + 1)]


def _inset_window(layout: "_Layout", query: tuple, radius) -> tuple:
    """The square around the query that the inset shows, or None where the main map already
    shows the query, the answer and the circle apart: the window holds the circle with room to
    spare, or a 150th of the map where the answer lies on the query."""
    west, south, east, north = layout.view
    span = min(east - west, north - south)
    if radius is None or not math.isfinite(radius):
        return None
    half = 1.7 * radius if radius > 0 else span / 150
    if 2 * half > span / 4:
        return None
    return query[0] - half, query[1] - half, query[0] + half, query[1] + half


def search_script(trace: dict, index: int, image: str) -> str:
    """The gnuplot script of the picture of query `index` of a search trace."""
    query = trace["queries"][index]
    # The map is drawn from `drawn`, the titles from the trace as it is.
    scale = _drawn_scale(trace, query)
    drawn, drawn_query = _scaled(trace, query, scale)
    a = query["nearsplit"]["answer"]
    radius = None if a["distance"] is None else a["distance"] / scale
    world = scale == 1 and _in_world(drawn, drawn_query)
    layout = _Layout(_search_view(drawn, drawn_query, radius, world), world)
    west, south, east, north = layout.view

    blocks = [_block("dots", drawn["dots"])]
    lines_by_depth = _split_segments(drawn, layout.view)
    for depth, segs in lines_by_depth.items():
        blocks.append(_block(f"split{depth}", segs))
    for d in DESCENTS:
        blocks.append(_block(d, [(i + 1, e[2], e[3])
                                 for i, e in enumerate(drawn_query[d]["examined"])
                                 if e[2] is not None and e[3] is not None]))
    blocks.append(_block("query", [drawn_query["query"]]))
    for d in DESCENTS:
        a = drawn_query[d]["answer"]
        blocks.append(_block(f"answer_{d}", [(a["lon"], a["lat"])]
                             if a["lon"] is not None and a["lat"] is not None else []))
    unit = "" if scale == 1 else f" (in units of {scale:g})"

    n = trace["places"]
    q_lon, q_lat = query["query"]
    # The distance is calc_euclidean's: longitude and latitude as plain numbers on equal axes,
    # so its unit is the degree of either.
    title = (f"Nearest place to ({_coordinate(q_lon)}, {_coordinate(q_lat)}): {a['name']} "
             f"({_coordinate(a['lon'])}, {_coordinate(a['lat'])}), at planar distance "
             f"{distance_text(a['distance'])}")
    if trace["dots_of"] > len(trace["dots"]):
        dots_note = f"grey dots: a sample of {_count(len(trace['dots']))} of the {_count(n)} places"
    else:
        dots_note = "grey dots: the one place" if n == 1 else f"grey dots: all {_count(n)} places"
    if not trace["splits"]:
        lines_note = "the tree is a single node: no split line to draw"
    else:
        levels = trace["height"] - 1
        lines_note = f"split lines of {min(trace['depth'], levels)} of the tree's {levels} levels"
    measured = "its one record" if n == 1 else f"all {_count(n)} records"
    caption = (f"nearscan measures {measured} for this query;   {lines_note};   {dots_note};   "
               "distances in degrees")

    # The final best distance as a circle around the query: a cell that lies wholly outside it
    # holds no nearer place, and a search that knew the distance could skip it.
    circle = []
    if radius is not None and math.isfinite(radius) and radius > 0:
        circle = best_circle(drawn_query["query"], radius)
        blocks.append(_block("best", circle))
    inset = _inset_window(layout, drawn_query["query"], radius)
    if inset:
        layout.make_room_for_inset()
    root = next((s for s in drawn["splits"] if s["depth"] == 0 and s["at"] is not None), None)

    def layers(d: str, size: float, titled, marks: float = 1) -> list:
        """What a map of descent `d` draws, from the places up to the query; `marks` scales
        the query's and the answer's symbols."""
        plots = [f"$dots using 1:2 with points pt 7 ps 0.3 lc rgb '#bdbdbd' {titled('places')}"]
        for depth in sorted(lines_by_depth):
            if depth == 0:  # the root's line stands out from the levels under it
                name = titled("root split (level 1)")
                plots.append(f"$split0 using 1:2:3:4 with vectors nohead lw 3 "
                             f"lc rgb '#b03060' {name}")
                continue
            shade = min(0.1 + 0.13 * (depth - 1), 0.8)
            colour = "#%02x%02x%02x" % tuple(int(c + (255 - c) * shade) for c in (31, 78, 160))
            lw = max(2.2 - 0.3 * depth, 0.6)
            plots.append(f"$split{depth} using 1:2:3:4 with vectors nohead lw {lw} "
                         f"lc rgb '{colour}' {titled(f'level {depth + 1}')}")
        # The path from node to node in examination order, under the nodes themselves.
        plots.append(f"${d} using 2:3 with lines lw 0.7 lc rgb '#80000000' "
                     f"{titled('examination path')}")
        plots.append(f"${d} using 2:3:1 with points pt 7 ps {size} lc palette "
                     f"{titled('examined node')}")
        plots.append(f"${d} using 2:3 with points pt 6 ps {size} lw 0.5 lc rgb '#303030' "
                     "notitle")
        if circle:
            plots.append(f"$best using 1:2 with lines lw 2 dt (6,3) lc rgb '#0a8f3c' "
                         f"{titled('final best distance')}")
        plots.append(f"$answer_{d} using 1:2 with points {_ANSWER_STYLE} ps {3.6 * marks} "
                     f"{titled('answer')}")
        plots.append(f"$query using 1:2 with points {_QUERY_STYLE} ps {3.2 * marks} "
                     f"{titled('query')}")
        return plots

    def panel(number: int, d: str, heading: str) -> list:
        count = query[d]["examined_count"]
        size = 1.2 if count <= 100 else 0.9 if count <= 2000 else 0.5
        # Only the first map titles its elements: its key is the legend of both.
        titled = (lambda t: f"title {_text(t)}") if number == 0 else (lambda t: "notitle")
        lines = [
            *layout.margins(number),
            f"set xrange [{west}:{east}]",
            f"set yrange [{south}:{north}]",
            "set tics out nomirror",
            f"set xlabel 'longitude{unit}' offset 0,0.5",
            f"set ylabel 'latitude{unit}'",
            "set colorbox vertical user origin graph 1.03, graph 0 size graph 0.022, graph 1",
            # side by side, a map is too narrow for its heading at the stacked maps' size
            f"set title {_text(heading)} font ',{13 if layout.stacked else 11}'",
            f"set cbrange [1:{max(count, 2)}]",
            f"set cbtics ({', '.join(map(str, _order_tics(count)))})",
        ]
        if root:
            # The root's position as a tic label outside the map, beside its line's end, where
            # it lies across no other split line: above the map for a longitude, right of the
            # colour box for a latitude.
            text = _text("root split: " + ("longitude " if root["axis"] == 0 else "latitude ")
                         + _coordinate(root["at"] * scale))
            axis = "x2" if root["axis"] == 0 else "y2"
            low, high = (west, east) if root["axis"] == 0 else (south, north)
            lines += [f"set {axis}range [{low!r}:{high!r}]",
                      f"set {axis}tics out nomirror scale 0.5 textcolor rgb '#b03060' "
                      f"font ',10' ({text} {root['at']!r})"]
        if world:
            # Past the poles or 180° lies no place: shaded, without tics.
            lines += [f"set xtics {_tics_within(west, east, (WORLD[0], WORLD[2]))}",
                      f"set ytics {_tics_within(south, north, (WORLD[1], WORLD[3]))}"]
            beyond = [(west, WORLD[3], east, north), (west, south, east, WORLD[1]),
                      (west, south, WORLD[0], north), (WORLD[2], south, east, north)]
            for i, (x0, y0, x1, y1) in enumerate(beyond):
                if x1 > x0 and y1 > y0:
                    lines.append(f"set object {10 + i} rectangle from {x0!r},{y0!r} to "
                                 f"{x1!r},{y1!r} behind fillcolor rgb '#ececec' "
                                 "fillstyle solid 1.0 noborder")
            if north > WORLD[3]:
                lines.append(f"set label 2 'beyond the pole' at graph 0.01, first "
                             f"{(WORLD[3] + north) / 2!r} left tc rgb '#707070' font ',10'")
            if south < WORLD[1]:
                lines.append(f"set label 3 'beyond the pole' at graph 0.01, first "
                             f"{(WORLD[1] + south) / 2!r} left tc rgb '#707070' font ',10'")
        if inset:
            lines.append(f"set object 3 rectangle from {inset[0]},{inset[1]} to "
                         f"{inset[2]},{inset[3]} fillstyle empty border lc rgb '#303030' lw 1 "
                         "front")
        lines.append("plot " + ", \\\n     ".join(layers(d, size, titled)))
        lines += ["unset label 2", "unset label 3", "unset object 3", "unset x2tics",
                  "unset y2tics",
                  *[f"unset object {10 + i}" for i in range(4)]]
        if inset:
            left_px, top_px, side = layout.inset_box(number)
            w, h = layout.width, layout.height
            x0, x1 = left_px / w, (left_px + side) / w
            y0, y1 = 1 - (top_px + side) / h, 1 - top_px / h
            zoom = (east - west) / (inset[2] - inset[0])
            lines += [
                "unset key",
                "unset colorbox",
                f"set object 4 rectangle from screen {x0:.5f},{y0:.5f} to screen "
                f"{x1:.5f},{y1:.5f} behind fillcolor rgb 'white' fillstyle solid 1.0 "
                "border lc rgb '#303030' lw 1.5",
                f"set lmargin at screen {x0:.5f}", f"set rmargin at screen {x1:.5f}",
                f"set bmargin at screen {y0:.5f}", f"set tmargin at screen {y1:.5f}",
                f"set xrange [{inset[0]}:{inset[2]}]",
                f"set yrange [{inset[1]}:{inset[3]}]",
                "unset xlabel", "unset ylabel", "unset xtics", "unset ytics",
                f"set title {_text(f'around the query, zoomed {zoom:,.0f} times')} "
                "font ',10' offset 0,-0.3",
                "plot " + ", \\\n     ".join(layers(d, size * 1.3, lambda t: "notitle", 0.5)),
                "unset object 4",
                "set xtics", "set ytics",
            ]
        return lines

    examined = query["nearsplit"]["examined_count"]
    near_examined = query["near_side_first"]["examined_count"]
    nearsplit_heading = (f"nearsplit: left subtree first, wherever the query lies: "
                         f"{_plural(examined, 'node')} examined")
    if examined >= 2 * near_examined:
        nearsplit_heading += f", {examined / near_examined:.0f} times as many as near side first"
    near_answer = query["near_side_first"]["answer"]
    near_heading = (f"The same tree searched on the query's side of each split first: "
                    f"{_plural(query['near_side_first']['examined_count'], 'node')} examined")
    if (near_answer["name"], near_answer["lon"], near_answer["lat"]) != (a["name"], a["lon"],
                                                                         a["lat"]):
        near_heading += f" (answer {near_answer['name']}, at the same distance)"
    legend_y = (layout.FOOT - 8) / layout.height
    return "".join(blocks) + "\n".join([
        _terminal(image, layout.width, layout.height),
        _PALETTE,
        "set cblabel 'examination order (1 = first)'",
        f"set key at screen 0.5, screen {legend_y:.5f} center top horizontal maxcols 6 "
        "samplen 1.5 width 1 font ',11'",
        "set border 3",
        f"set multiplot title {_text(title)} font ',15'",
        f"set label 1 {_text(caption)} at screen 0.5, screen {20 / layout.height:.5f} center "
        "font ',11'",
        *panel(0, "nearsplit", nearsplit_heading),
        "unset label 1",
        "unset key",
        *panel(1, "near_side_first", near_heading),
        "unset multiplot",
        "",
    ])


def _spread_labels(positions: list, gap: float) -> list:
    """The indices of the positions that get a label: the last one (where the search ends), then
    each that lies at least `gap` away from every one labelled before it, so that the labels of
    converging probes do not pile up."""
    labelled = [len(positions) - 1] if positions else []
    for i, p in enumerate(positions[:-1]):
        if all(abs(p - positions[j]) >= gap for j in labelled):
            labelled.append(i)
    return sorted(labelled)


def probe_script(trace: dict, index: int, image: str) -> str:
    """The gnuplot script of the picture of identifier `index` of a probe trace."""
    query = trace["queries"][index]
    n = trace["places"]
    probes = query["keyhalving"]["probes"]
    positions = [p[0] for p in probes]
    width, height = 1300, 640
    found = query["answer"] is not None
    if found:
        title = (f"keyhalving: identifier {query['id']} ({query['answer']['name']}) found at "
                 f"position {_count(positions[-1])} of {_count(n)} sorted identifiers, "
                 f"in {_plural(len(probes), 'probe')}")
        target = positions[-1]
    else:
        title = (f"keyhalving: identifier {query['id']} is not among the {_count(n)} sorted "
                 f"identifiers: the range is empty after {_plural(len(probes), 'probe')}")
        target = query["position"] - 0.5  # between its neighbours
    listed, scanned = query["keylist"]["scanned"], query["keyscan"]["scanned"]
    caption = (f"For the same identifier keylist looks at {_count(listed)} pairs and keyscan at "
               f"{_count(scanned)} records, in file order"
               + ("" if found else " (all of them, since it is absent)") + ".")
    where = f"where {query['id']} " + ("stands" if found else "would stand")
    labelled = set(_spread_labels(positions, max(n * 0.04, 1)))
    blocks = [
        _block("probes", [(i + 1, p[0], p[1]) for i, p in enumerate(probes)]),
        _block("labels", [(i + 1, p[0], f'"{p[0]:,}"')
                          for i, p in enumerate(probes) if i in labelled]),
        _block("bars", [(0, len(probes)), (1, listed), (2, scanned)]),
    ]
    top = max(listed, scanned, len(probes))
    return "".join(blocks) + "\n".join([
        _terminal(image, width, height),
        _PALETTE,
        f"set multiplot title {_text(title)} font ',14'",
        f"set label 1 {_text(caption)} at screen 0.5, screen 0.035 center font ',11'",
        "set origin 0,0.07",
        "set size 0.66,0.86",
        f"set xrange [0.5:{len(probes) + 0.5}]",
        f"set yrange [-0.5:{max(n - 0.5, 0.5)}]",
        "set xtics 1 nomirror",
        "set ytics nomirror",
        "set xlabel 'probe number'",
        f"set ylabel 'position among the {_count(n)} sorted identifiers'",
        "set grid ytics",
        "unset colorbox",
        f"set cbrange [1:{max(len(probes), 2)}]",
        "set key outside top center horizontal font ',10'",
        "plot $probes using 1:2 with lines lw 1.5 lc rgb '#909090' notitle, \\",
        f"     {target} with lines dt 2 lw 1.5 lc rgb '#0a8f3c' title {_text(where)}, \\",
        "     $probes using 1:2:1 with points pt 7 ps 2 lc palette "
        "title 'probed position (colour: order)', \\",
        "     $labels using 1:2:3 with labels left offset 1.4,0 font ',9' notitle",
        "unset label 1",
        "unset grid",
        "set origin 0.68,0.07",
        "set size 0.31,0.86",
        "set logscale y",
        f"set yrange [0.7:{top * 4}]",
        "set xrange [-0.6:2.6]",
        "set xtics (\"keyhalving\\nprobes\" 0, \"keylist\\npairs\" 1, \"keyscan\\nrecords\" 2)",
        "set xlabel ''",
        "set ylabel 'pairs or records looked at'",
        "set style fill solid 0.7 border -1",
        "set boxwidth 0.6",
        "unset key",
        "plot $bars using 1:2 with boxes lc rgb '#5b2c9f', "
        "'' using 1:2:(sprintf('%d', $2)) with labels offset 0,0.8 font ',10'",
        "unset multiplot",
        "",
    ])


def _targets(out_dir, stem: str, number: int, formats) -> list:
    return [Path(out_dir) / f"{stem}-{number}.{f}" for f in formats]


def _check_formats(formats) -> tuple:
    formats = tuple(formats)
    if not formats or any(f not in FORMATS for f in formats):
        raise PictureError(f"picture formats are png and svg, not {formats!r}")
    return formats


def _check_stem(stem: str) -> str:
    """A stem names files inside the output folder: no folder of its own, no . or .."""
    if stem in ("", ".", "..") or any(c in stem for c in ("/", os.altsep or "/", "\0")):
        raise PictureError(f"a stem is the start of a file name, without a folder, not {stem!r}")
    return stem


def search_pictures(places, queries: list, out_dir, *, bin_dir=None, depth: int = DEFAULT_DEPTH,
                    dots: int = DEFAULT_DOTS, formats=FORMATS, stem: str = "search") -> list:
    """Draws the search picture of every query into out_dir as STEM-1.png, STEM-1.svg, ...
    (numbered in the order of `queries`) and returns, per query, what it shows: the files,
    the query, the answer and its distance, the nodes each descent examined and the record
    count."""
    formats = _check_formats(formats)
    stem = _check_stem(stem)
    trace = trace_search(places, queries, bin_dir=bin_dir, depth=depth, dots=dots)
    Path(out_dir).mkdir(parents=True, exist_ok=True)
    shown = []
    for i, query in enumerate(trace["queries"]):
        files = _targets(out_dir, stem, i + 1, formats)
        for image in files:
            _draw(search_script(trace, i, str(image)), image)
        answer = query["nearsplit"]["answer"]
        shown.append({
            "files": [str(f) for f in files],
            "query": tuple(query["query"]),
            "answer": answer["name"],
            "distance": answer["distance"],
            "nearsplit_examined": query["nearsplit"]["examined_count"],
            "near_side_first_examined": query["near_side_first"]["examined_count"],
            "records": trace["places"],
        })
    return shown


def probe_pictures(places, ids: list, out_dir, *, bin_dir=None, formats=FORMATS,
                   stem: str = "probes") -> list:
    """Draws the probe picture of every identifier into out_dir as STEM-1.png, ... and returns,
    per identifier, the files, whether it was found, and the three strategies' counts."""
    formats = _check_formats(formats)
    stem = _check_stem(stem)
    trace = trace_probes(places, ids, bin_dir=bin_dir)
    Path(out_dir).mkdir(parents=True, exist_ok=True)
    shown = []
    for i, query in enumerate(trace["queries"]):
        files = _targets(out_dir, stem, i + 1, formats)
        for image in files:
            _draw(probe_script(trace, i, str(image)), image)
        shown.append({
            "files": [str(f) for f in files],
            "id": query["id"],
            "found": query["answer"] is not None,
            "keyhalving_probes": len(query["keyhalving"]["probes"]),
            "keylist_scanned": query["keylist"]["scanned"],
            "keyscan_scanned": query["keyscan"]["scanned"],
            "records": trace["places"],
        })
    return shown


class _Parser(argparse.ArgumentParser):
    """argparse ignores a failed write of its help; here it is an error that main reports. The
    help of the whole command ends with each subcommand's, so that one --help (and the manual
    page made from it) shows every option."""

    subcommands: tuple = ()

    def format_help(self):
        return "".join([super().format_help()]
                       + ["\n" + command.format_help() for command in self.subcommands])

    def _print_message(self, message, file=None):
        if message:
            (file or sys.stderr).write(message)


def _parse_args(argv: list):
    common = _Parser(add_help=False)
    common.add_argument("places", help="the place file")
    common.add_argument("--out-dir", default=".", help="folder for the pictures (default .)")
    common.add_argument("--format", choices=["png", "svg", "both"], default="both",
                        help="picture format (default both)")
    common.add_argument("--stem", help="start of the pictures' names, STEM-1.png and on "
                        "(default search or probes)")
    common.add_argument("--bin-dir", type=Path, default=None,
                        help="folder of the built search_trace (default build/release/bin)")
    # Named as it was started: pictures.py in the checkout, place-pictures installed.
    parser = _Parser(
        description="Draw pictures of one search from the real strategies: nearsplit's k-d "
        "tree and the nodes its descent examines (search), or keyhalving's probes (probes).")
    sub = parser.add_subparsers(dest="kind", required=True)
    search = sub.add_parser("search", parents=[common],
                            help="nearest-place searches: search-N.png and .svg")
    search.add_argument("--query", action="append", required=True, metavar="\"LON LAT\"",
                        help="a query, longitude first: \"LON LAT\" or LON,LAT (may be "
                        "repeated)")
    search.add_argument("--depth", default=str(DEFAULT_DEPTH),
                        help=f"levels of split lines to draw (default {DEFAULT_DEPTH})")
    search.add_argument("--dots", type=int, default=DEFAULT_DOTS,
                        help=f"most places drawn as dots (default {DEFAULT_DOTS}; of a larger "
                        "file an even sample, and the picture says so)")
    probes = sub.add_parser("probes", parents=[common],
                            help="identifier searches: probes-N.png and .svg")
    probes.add_argument("--id", action="append", required=True,
                        help="an identifier (may be repeated)")
    parser.subcommands = (search, probes)
    return parser.parse_args(argv)


def _queries_joined(argv: list) -> list:
    """argv with each "--query VALUE" as "--query=VALUE": argparse takes a value such as
    -0.5,4 for an option of its own and refuses it."""
    joined, i = [], 0
    while i < len(argv):
        if argv[i] == "--query" and i + 1 < len(argv):
            joined.append(f"--query={argv[i + 1]}")
            i += 2
        else:
            joined.append(argv[i])
            i += 1
    return joined


def _unwritable(e: Exception) -> None:
    print(f"pictures: cannot write to standard output: {e}", file=sys.stderr)
    try:  # nothing more goes there, not even at exit
        sys.stdout = open(os.devnull, "w")
    except OSError:
        pass


def _written(text: str) -> bool:
    """False (with a message) when `text` could not all reach standard output."""
    try:
        sys.stdout.write(text)
        sys.stdout.flush()
        return True
    except (OSError, ValueError) as e:
        _unwritable(e)
        return False


@contextlib.contextmanager
def read_once(places):
    """`places` itself unless it is a pipe, else a copy of what it holds: search_trace, a
    process of its own, cannot open a pipe that only this one holds (a shell's <(...)). Its
    messages name `places`, not the copy. A device is not copied: one that never ends
    (/dev/zero) would fill the disk."""
    try:
        mode = os.stat(places).st_mode
        pipe = stat.S_ISFIFO(mode) or stat.S_ISSOCK(mode)
    except (OSError, ValueError):
        pipe = False
    if not pipe:
        yield places
        return
    with tempfile.TemporaryDirectory(prefix="pictures-") as folder:
        copy = os.path.join(folder, "places.tsv")
        with open(places, "rb") as source, open(copy, "wb") as target:
            shutil.copyfileobj(source, target)
        try:
            yield copy
        except PictureError as e:
            raise PictureError(str(e).replace(copy, str(places)), e.status) from None


def main(argv: list) -> int:
    try:
        termination.catch_termination()
        return _main(argv)
    except (KeyboardInterrupt, termination.Terminated) as e:
        with contextlib.suppress(OSError, ValueError):
            print("\npictures: interrupted", file=sys.stderr)
        return termination.interrupt_status(e)


def _main(argv: list) -> int:
    # A path from the command line may hold bytes that are not UTF-8: printed escaped.
    sys.stdout.reconfigure(errors="backslashreplace")
    try:
        args = _parse_args(_queries_joined(argv))
    except SystemExit as e:  # --help (0) or a wrong command line (2)
        return e.code if e.code or _written("") else 1
    except OSError as e:  # the help, which argparse writes as it goes
        _unwritable(e)
        return 1
    formats = FORMATS if args.format == "both" else (args.format,)
    lines = []
    try:
        with read_once(args.places) as places:
            lines = _drawn(args, places, formats)
    except PictureError as e:
        print(f"pictures: {e}", file=sys.stderr)
        return e.status
    except OSError as e:
        print(f"pictures: {e}", file=sys.stderr)
        return 1
    return 0 if _written("".join(lines)) else 1


def _drawn(args, places: str, formats) -> list:
    """Draws what the command line asks for from `places`; the lines that say what was drawn."""
    if args.kind == "search":
        try:
            depth = int(args.depth)
        except ValueError:
            depth = args.depth
        if args.dots < 1:
            raise PictureError(f"--dots takes a whole number of 1 or more, not {args.dots}")
        shown = search_pictures(places, args.query, args.out_dir, bin_dir=args.bin_dir,
                                depth=check_depth(depth), dots=args.dots, formats=formats,
                                stem="search" if args.stem is None else args.stem)
        return [f"{' '.join(s['files'])}: {s['answer']}, nearsplit examined "
                f"{s['nearsplit_examined']} nodes, near side first "
                f"{s['near_side_first_examined']}, nearscan {s['records']} records\n"
                for s in shown]
    shown = probe_pictures(places, args.id, args.out_dir, bin_dir=args.bin_dir, formats=formats,
                           stem="probes" if args.stem is None else args.stem)
    return [f"{' '.join(s['files'])}: keyhalving {s['keyhalving_probes']} probes, "
            f"keylist {s['keylist_scanned']} pairs, keyscan {s['keyscan_scanned']} "
            "records\n" for s in shown]


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
