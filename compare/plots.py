"""Draws the comparison's figures with gnuplot.

gnuplot gets a generated script on standard input with the data inlined as named blocks of
numbers, so no data file has to be kept next to the images; the programs' labels enter the
script only as gnuplot_draw.text() constants, and the image is written whole or not at all by
gnuplot_draw.draw(). Without gnuplot the CSV is still written and the caller says that the plots
were skipped; the CSV is exports.py's.
"""

import math

from compare.figures import BY_KEY
from pictures import gnuplot_draw
from pictures.gnuplot_draw import text


# The drawing is shared with the search pictures, whose folder lies beside this one in the
# checkout and in the installed tree alike.

have_gnuplot = gnuplot_draw.have_gnuplot
PlotError = gnuplot_draw.DrawError


def _terminal(image: str, width: int = 720, height: int = 450) -> str:
    # Enhanced text is off: every label is drawn as it reads, and the tics are written out
    # as plain decimals (_log_tics), never in e-notation.
    return gnuplot_draw.terminal(image, width, height, 10)


def plain_number(value: float) -> str:
    """`value` to three significant figures as a plain decimal with thousands separators
    ("0.0767", "20.2", "1,240"): never in e-notation, which a reader of a plot should not have
    to decode."""
    if value == 0 or not math.isfinite(value):
        return f"{value:g}"
    rounded = float(f"{value:.3g}")
    digits = max(0, 2 - math.floor(math.log10(abs(rounded))))
    return f"{rounded:,.{digits}f}"


def _tic_number(value: float) -> str:
    """A tic of a logarithmic axis (1, 2 or 5 times a power of ten) as a plain decimal."""
    return f"{value:,.{max(0, -math.floor(math.log10(value) + 1e-9))}f}"


def _log_tics(low: float, high: float) -> str:
    """The tics of a logarithmic axis from `low` to `high` (both above 0) as a gnuplot tic list
    of plain decimals: each power of ten, and 2 and 5 times it where the axis spans fewer than
    three decades."""
    first, last = math.floor(math.log10(low)), math.ceil(math.log10(high))
    steps = (1, 2, 5) if last - first < 3 else (1,)
    values = [m * 10.0 ** k for k in range(first, last + 1) for m in steps]
    shown = [v for v in values if low <= v * (1 + 1e-9) and v <= high * (1 + 1e-9)]
    return "(" + ", ".join(f"{text(_tic_number(v))} {v!r}" for v in shown) + ")"


# Each program's look in the line plots: its own colour and its own dash pattern, so that two
# curves are told apart by either, and in print; its points filled for the five, open for a
# library program. Taken by the program's place in the run's list, so that a program looks the
# same in every plot of a run. Thirteen colours and thirteen dashes: the first thirteen
# programs differ in both, and each further one pairs a colour with another dash than the
# programs before it had, so that the first 169 differ in one or the other at least.
_COLOURS = ["#0072b2", "#56b4e9", "#009e73", "#d55e00", "#e69f00", "#cc79a7", "#000000",
            "#8c8c8c", "#882255", "#44aa99", "#117733", "#ddaa33", "#aa4499"]
_DASHES = ["1", "(10,5)", "(3,4)", "(14,4,3,4)", "(6,3)", "(14,4,3,4,3,4)", "(16,6)",
           "(20,5,5,5)", "(8,3,2,3)", "(2,6)", "(12,3,2,3,2,3)", "(24,6)", "(4,2,4,8)"]
_FILLED, _OPEN = [5, 7, 9, 11, 13], [4, 6, 8, 10, 12]
# The look of a baseline build's line: its program's colour, dotted.
_BASELINE_DASH = "(1,3)"
# In the plot of mean times, one colour per kind of query.
KIND_COLOURS = {"id": "#0072b2", "coord": "#d55e00"}
KIND_NAMES = {"id": "identifier look-up", "coord": "nearest place"}


def program_style(i: int, library: bool, baseline: bool = False) -> str:
    """The look of the line of the run's program number `i` (from 0)."""
    colour = _COLOURS[i % len(_COLOURS)]
    dash = _DASHES[(i + i // len(_COLOURS)) % len(_DASHES)]
    points = (_OPEN if library else _FILLED)[i % len(_FILLED)]
    return f"lc rgb '{colour}' dt {_BASELINE_DASH if baseline else dash} pt {points}"


def _run_programs(rows: list) -> list:
    """The names of the programs of `rows`, in the order of their first row."""
    return list(dict.fromkeys(r["program"] for r in rows))


# The plots of a scaling run: file stem, figure, axis label (the figure's own).
SCALING_PLOTS = [(stem, key, BY_KEY[key].plot_label)
                 for stem, key in (("query_time", "mean_query_us"), ("build_time", "building_ms"))]


def scaling_plot(rows: list, programs: list, column: str, label: str, image: str) -> bool:
    """One line per program of `column` against the number of records, both axes logarithmic.

    A figure of 0 (a build under one millisecond, a query under one microsecond on average)
    has no place on a logarithmic axis and is left out of its line. False when nothing was
    left to draw.
    """
    blocks, plots, left_out, drawn = [], [], [], []
    for i, program in enumerate(programs):
        points = sorted((r["records"], r[column], r[column + "_low"], r[column + "_high"])
                        for r in rows if r["program"] == program and r.get("build") != "baseline"
                        and r[column] is not None)
        points = [p for p in points if float(p[1]) > 0]
        if not points:
            left_out.append(program)
            continue
        # A lowest run of 0 cannot stand on a logarithmic axis: its bar ends at the median.
        blocks.append(f"$d{i} << EOD\n" + "".join(
            f"{x} {y} {low if low > 0 else y} {high}\n" for x, y, low, high in points) + "EOD\n")
        drawn += [v for _, y, low, high in points for v in (y, low if low > 0 else y, high)]
        row = next(r for r in rows if r["program"] == program and r.get("build") != "baseline")
        plots.append(f"$d{i} using 1:2:3:4 with yerrorlines lw 2 ps 1.2 "
                     f"{program_style(i, row.get('library'))} title {text(row['label'])}")
    if not plots:
        return False
    records = [r["records"] for r in rows if r["records"]]
    x_low, x_high = min(records) / 1.5, max(records) * 1.5
    y_low, y_high = min(drawn) / 1.5, max(drawn) * 1.5
    note = (f"set label {text('every figure 0, not drawn: ' + ', '.join(left_out))} "
            "at graph 0.98, graph 0.05 right" if left_out else "")
    script = "".join(blocks) + "\n".join([
        _terminal(image),
        "set logscale xy",
        f"set xrange [{x_low!r}:{x_high!r}]",
        f"set yrange [{y_low!r}:{y_high!r}]",
        note,
        f"set xtics {_log_tics(x_low, x_high)}",
        f"set ytics {_log_tics(y_low, y_high)}",
        "set xlabel 'records in the place file'",
        f"set ylabel {text(label)}",
        "set key top left",
        "set grid",
        "plot " + ", ".join(plots),
        "",
    ])
    gnuplot_draw.draw(script, image)
    return True


def mean_time_plot(rows: list, column: str, label: str, image: str) -> bool:
    """Each program's median of `column` as a point, with a line from its lowest to its highest
    run, one program a row, on a logarithmic axis (a bar's length would mean nothing there),
    and the figures written beside the plot. One colour per kind of query; a filled circle for
    the five, an open one for a library program. A figure of 0 has no place on the axis: its
    row says so. False means that no figure was above 0."""
    shown = [r for r in rows if r[column] is not None]
    positive = [v for r in shown for v in (r[column], r[column + "_low"], r[column + "_high"])
                if v is not None and v > 0]
    if not positive:
        return False
    low, high = min(positive) / 1.6, max(positive) * 1.6
    # Top to bottom in the table's order: row i of n stands at height n - 1 - i.
    n = len(shown)
    series, labels, tics = {}, [], []
    for i, r in enumerate(shown):
        y = n - 1 - i
        tics.append(f"{text(r['label'])} {y}")
        median = float(r[column])
        lo = float(r[column + "_low"] if r[column + "_low"] is not None else median)
        hi = float(r[column + "_high"] if r[column + "_high"] is not None else median)
        figure = plain_number(median) + (f" ({plain_number(lo)}–{plain_number(hi)})"
                                         if r.get("runs", 1) > 1 else "")
        if median <= 0:
            figure += ": not drawn"
        else:
            key = (r["kind"], bool(r.get("library")))
            series.setdefault(key, []).append(f"{median!r} {y} {max(lo, low)!r} {hi!r}")
        labels.append(f"set label {i + 1} {text(figure)} at graph 1.02, first {y} left")
    blocks = "".join(f"$s{j} << EOD\n" + "\n".join(points) + "\nEOD\n"
                     for j, points in enumerate(series.values()))
    plots = []
    for j, (kind, library) in enumerate(series):
        marker = "pt 6 ps 1.6" if library else "pt 7 ps 1.5"
        title = KIND_NAMES.get(kind, kind) + (", library program" if library else "")
        plots.append(f"$s{j} using 1:2:3:4 with xerrorbars lw 2 {marker} "
                     f"lc rgb '{KIND_COLOURS.get(kind, '#444444')}' title {text(title)}")
    script = blocks + "\n".join([
        _terminal(image, 760, 170 + 34 * n),
        "set logscale x",
        f"set xrange [{low!r}:{high!r}]",
        f"set yrange [-0.7:{n - 0.3}]",
        f"set xtics {_log_tics(low, high)}",
        f"set ytics ({', '.join(tics)})",
        "set ytics nomirror",
        "set rmargin 24",
        *labels,
        f"set label {n + 1} 'median (lowest–highest)' at graph 1.02, graph 1 left offset 0,1",
        f"set xlabel {text(label + ': median, and range of the runs')}",
        "set grid xtics",
        "set key outside top center horizontal reverse Left maxcols 2",
        "plot " + ", ".join(plots),
        "",
    ])
    gnuplot_draw.draw(script, image)
    return True


def latency_plot(rows: list, image: str) -> bool:
    """Each program's cumulative distribution of single lookup times over all counted runs, on
    a logarithmic time axis. The clock counts whole microseconds, so lookups under one are
    drawn at half a microsecond, the axis's "<1". False when no program has lookups."""
    blocks, plots, longest = [], [], 1
    names = _run_programs(rows)
    for i, row in enumerate(rows):
        histogram = row.get("histogram") or {}
        total = sum(histogram.values())
        if not total:
            continue
        seen, points = 0, []
        for value in sorted(histogram):
            seen += histogram[value]
            points.append(f"{max(value, 0.5)} {seen / total}\n")
        longest = max(longest, max(histogram))
        blocks.append(f"$d{i} << EOD\n" + "".join(points) + "EOD\n")
        style = program_style(names.index(row["program"]), row.get("library"),
                              row.get("build") == "baseline")
        plots.append(f"$d{i} using 1:2 with steps lw 2 {style.split(' pt')[0]} "
                     f"title {text(row['label'])}")
    if not plots:
        return False
    high = longest * 1.5
    tics = _log_tics(1, high).replace("(", "('<1' 0.5, ", 1)
    script = "".join(blocks) + "\n".join([
        _terminal(image),
        "set logscale x",
        f"set xrange [0.4:{high!r}]",
        "set yrange [0:1.02]",
        f"set xtics {tics}",
        "set xlabel 'time of one lookup (µs)'",
        "set ylabel 'share of lookups at or below'",
        "set key bottom right",
        "set grid",
        "plot " + ", ".join(plots),
        "",
    ])
    gnuplot_draw.draw(script, image)
    return True
