#!/usr/bin/env python3
"""A map of a place file: where its places lie, as dots over the whole coordinate box,
coloured by how many places share each dot's exact coordinates.

Command line:
  place_map.py PLACES IMAGE [--title TEXT] [--dots N]

IMAGE ends in .png or .svg. At most N places are drawn (default 20,000): every k-th line of
the file, k doubling as the file turns out longer, so the map of a large file shows the same
spread as the file at a fraction of its places. The colour counts every place of the file at
the dot's coordinates, so a point that many places share shows as dark.

From Python, place_map() draws and returns what the map shows. The picture is written whole
or not at all (gnuplot_draw.draw). Exit status: 0 when drawn, 2 for a wrong command line or a
file that cannot be read, 1 when drawing failed.
"""

import argparse
import contextlib
import math
import os
import shutil
import stat
import sys
import tempfile
from collections import Counter
from pathlib import Path

# Run as a script, this file's own folder stands first on the path; in its place goes the import
# root of the project's Python, the folder above, which holds the package pictures.
if __name__ == "__main__":
    sys.path[0] = str(Path(__file__).resolve().parent.parent)

from pictures import gnuplot_draw, termination
from pictures.gnuplot_draw import text


DEFAULT_DOTS = 20000
LON_COLUMN, LAT_COLUMN = 6, 7  # zero-based, as in the place file's header


def _coordinates(line: str):
    """The (lon, lat) texts of a place line, or None when they are not finite numbers in the
    box (such a place cannot be drawn)."""
    columns = line.split("\t", LAT_COLUMN + 1)
    if len(columns) <= LAT_COLUMN:
        return None
    lon_text, lat_text = columns[LON_COLUMN].strip(), columns[LAT_COLUMN].strip()
    try:
        lon, lat = float(lon_text), float(lat_text)
    except ValueError:
        return None
    if not (math.isfinite(lon) and math.isfinite(lat) and abs(lon) <= 180 and abs(lat) <= 90):
        return None
    return lon_text, lat_text


def _lines(places):
    with open(places, encoding="utf-8", errors="replace", newline="\n") as f:
        next(f, None)  # the header
        yield from f


def sample_places(places, dots: int = DEFAULT_DOTS) -> dict:
    """What the map of `places` draws: {"places": the number of drawable places, "dots":
    [(lon, lat, places at those exact coordinates)] for at most `dots` of them}."""
    mode = os.stat(places).st_mode
    if stat.S_ISFIFO(mode) or stat.S_ISSOCK(mode):
        # A pipe can be read only once, and the places are read twice: from a copy (not of a
        # device, which may never end).
        with tempfile.NamedTemporaryFile(prefix="place-map-") as copy:
            with open(places, "rb") as source:
                shutil.copyfileobj(source, copy)
            copy.flush()
            return sample_places(copy.name, dots)
    kept, stride, drawable = [], 1, 0
    for line in _lines(places):
        point = _coordinates(line)
        if point is None:
            continue
        if drawable % stride == 0:
            kept.append(point)
            if len(kept) > dots:  # keep every other one from now on
                kept = kept[::2]
                stride *= 2
        drawable += 1
    wanted = set(kept)
    counts = Counter()
    for line in _lines(places):
        point = _coordinates(line)
        if point in wanted:
            counts[point] += 1
    # Each point once, the most shared last so that they are drawn on top.
    shown = sorted(dict.fromkeys(kept), key=lambda p: counts[p])
    return {"places": drawable,
            "dots": [(float(lon), float(lat), counts[(lon, lat)]) for lon, lat in shown]}


def map_script(sample: dict, image, title: str) -> str:
    """The gnuplot script of the map: only numbers and text() constants enter it."""
    most = max([c for _, _, c in sample["dots"]] + [2])
    rows = "\n".join(f"{lon!r} {lat!r} {count}" for lon, lat, count in sample["dots"])
    note = f"{len(sample['dots']):,} of {sample['places']:,} places drawn"
    return "\n".join([
        gnuplot_draw.terminal(image, 720, 400, 10),
        "$dots << EOD", rows, "EOD",
        f"set title {text(title)}",
        "set xrange [-180:180]", "set yrange [-90:90]",
        "set xtics 60", "set ytics 30", "set grid lc rgb '#e0e0e0'",
        "set xlabel 'longitude'", "set ylabel 'latitude'",
        "set logscale cb", f"set cbrange [1:{most}]",
        "set cblabel 'places at the exact point'",
        "set palette defined (0 '#9ecae1', 1 '#3182bd', 2 '#08306b')",
        f"set label 1 {text(note)} at graph 0.01, graph -0.12 font ',8'",
        "unset key",
        "plot $dots using 1:2:3 with points pt 7 ps 0.2 lc palette" if rows else
        "plot 2 with lines lc rgb '#ffffff'",
        "",
    ])


def place_map(places, image, *, title=None, dots: int = DEFAULT_DOTS) -> dict:
    """Draws the map of `places` to `image`; returns what it shows (sample_places)."""
    sample = sample_places(places, dots)
    gnuplot_draw.draw(map_script(sample, image, Path(places).name if title is None else title),
                      image)
    return sample


def main(argv: list) -> int:
    parser = argparse.ArgumentParser(prog="place_map.py", description=__doc__.split("\n\n")[0])
    parser.add_argument("places")
    parser.add_argument("image")
    parser.add_argument("--title")
    parser.add_argument("--dots", type=int, default=DEFAULT_DOTS)
    args = parser.parse_args(argv)
    if args.dots < 1:
        parser.error(f"--dots takes a whole number of 1 or more, not {args.dots}")
    if not args.image.endswith((".png", ".svg")):
        parser.error(f"IMAGE must end in .png or .svg: {args.image}")
    termination.catch_termination()
    try:
        place_map(args.places, args.image, title=args.title, dots=args.dots)
    except (KeyboardInterrupt, termination.Terminated) as e:
        with contextlib.suppress(OSError, ValueError):
            print("\nplace_map.py: interrupted", file=sys.stderr)
        return termination.interrupt_status(e)
    except OSError as e:
        print(f"place_map.py: cannot read {args.places}: {e.strerror}", file=sys.stderr)
        return 2
    except gnuplot_draw.DrawError as e:
        print(f"place_map.py: {e}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
