"""Writes the comparison's figures to CSV and draws them with gnuplot.

gnuplot gets a generated script on standard input with the data inlined as named blocks of
numbers, so no data file has to be kept next to the images; the programs' labels enter the
script only as gnuplot_draw.text() constants, and the image is written whole or not at all by
gnuplot_draw.draw(). Without gnuplot the CSV is still written and the caller says that the plots
were skipped.
"""

import csv
import io
import sys
from pathlib import Path

from report import write_file

# The drawing is shared with the search pictures, whose folder lies beside this one in the
# checkout and in the installed tree alike.
sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "pictures"))
import gnuplot_draw  # noqa: E402
from gnuplot_draw import text  # noqa: E402

# Figures are the medians over the counted runs, each with its lowest and highest run.
_SPREAD = ["reading_ms", "building_ms", "total_query_us", "mean_query_us", "peak_kib"]
# The first columns are those of a single run's row, in their old order.
CSV_COLUMNS = ["places", "program", "strategy", "records", "reading_ms", "building_ms",
               "queries", "total_query_us", "mean_query_us", "peak_kib", "agree", "build",
               "runs", *[f"{f}_{end}" for f in _SPREAD for end in ("low", "high")],
               "library"]


def write_csv(path: str, rows: list) -> None:
    text = io.StringIO(newline="")
    writer = csv.DictWriter(text, CSV_COLUMNS, extrasaction="ignore")
    writer.writeheader()
    writer.writerows(rows)
    write_file(path, text.getvalue())


have_gnuplot = gnuplot_draw.have_gnuplot
PlotError = gnuplot_draw.DrawError


def _terminal(image: str) -> str:
    # Enhanced text for the axes' powers of ten; every label that is not the plot's own is
    # drawn noenhanced, as it reads.
    return gnuplot_draw.terminal(image, 720, 450, 10, enhanced=True)


# One colour and point shape per program, the same in every plot; the library programs' lines
# are dashed.
_STYLES = ["lc rgb '#1b9e77' pt 5", "lc rgb '#d95f02' pt 7", "lc rgb '#7570b3' pt 9",
           "lc rgb '#e7298a' pt 11", "lc rgb '#66a61e' pt 13", "lc rgb '#e6ab02' dt 2 pt 4",
           "lc rgb '#a6761d' dt 2 pt 6", "lc rgb '#666666' dt 2 pt 8"]


# The plots of a scaling run: file stem, figure, axis label.
SCALING_PLOTS = [("query_time", "mean_query_us", "mean time per query (µs)"),
                 ("build_time", "building_ms", "building the index (ms)")]


def scaling_plot(rows: list, programs: list, column: str, label: str, image: str) -> bool:
    """One line per program of `column` against the number of records, both axes logarithmic.

    A figure of 0 (a build under one millisecond, a query under one microsecond on average)
    has no place on a logarithmic axis and is left out of its line. False when nothing was
    left to draw.
    """
    blocks, plots, left_out = [], [], []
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
        title = next(r["label"] for r in rows if r["program"] == program
                     and r.get("build") != "baseline")  # a library program says so
        plots.append(f"$d{i} using 1:2:3:4 with yerrorlines lw 2 {_STYLES[i % len(_STYLES)]} "
                     f"title {text(title)} noenhanced")
    if not plots:
        return False
    records = [r["records"] for r in rows if r["records"]]
    note = (f"set label {text('every figure 0, not drawn: ' + ', '.join(left_out))} "
            "at graph 0.98, graph 0.05 right noenhanced" if left_out else "")
    script = "".join(blocks) + "\n".join([
        _terminal(image),
        "set logscale xy",
        f"set xrange [{min(records) / 1.5}:{max(records) * 1.5}]",
        note,
        "set format x '10^{%L}'",
        "set xlabel 'records in the place file'",
        f"set ylabel {text(label)}",
        "set key top left",
        "set grid",
        "plot " + ", ".join(plots),
        "",
    ])
    gnuplot_draw.draw(script, image)
    return True


def bar_plot(rows: list, column: str, label: str, image: str) -> bool:
    """One bar per program of the median of `column`, on a logarithmic axis, with an error bar
    from the lowest to the highest run. A figure of 0 gets no bar, only its label at the foot
    of the axis; False means that no figure was above 0."""
    bars = [(r["label"], float(r[column]), float(r[column + "_low"]), float(r[column + "_high"]))
            for r in rows if r[column] is not None]
    positive = [v for _, v, _, _ in bars if v > 0] + [v for _, _, _, v in bars if v > 0]
    if not positive:
        return False
    low, high = min(positive) / 3, max(positive) * 3
    data = "".join(f"{value} {max(lo, low)} {hi}\n" for _, value, lo, hi in bars)
    tics = ", ".join(f"{text(name)} {i}" for i, (name, _, _, _) in enumerate(bars))
    script = f"$bars << EOD\n{data}EOD\n" + "\n".join([
        _terminal(image),
        "set logscale y",
        f"set yrange [{low}:{high}]",
        f"set ylabel {text(label + ', median and lowest–highest run')}",
        "set style fill solid 0.6 border -1",
        "set boxwidth 0.6",
        "set grid ytics",
        f"set xtics rotate by -20 noenhanced ({tics})",
        "unset key",
        "plot $bars using 0:($1 > 0 ? $1 : 1/0) with boxes lc rgb '#1b9e77', "
        "'' using 0:($1 > 0 ? $1 : 1/0):2:3 with yerrorbars lc rgb 'black' pt 0, "
        f"'' using 0:($3 > 0 ? $3 : {low}):(sprintf('%.3g', $1)) with labels offset 0,0.8",
        "",
    ])
    gnuplot_draw.draw(script, image)
    return True


def latency_plot(rows: list, image: str) -> bool:
    """Each program's cumulative distribution of single lookup times over all counted runs, on
    a logarithmic time axis. The clock counts whole microseconds, so lookups under one are
    drawn at half a microsecond, the axis's "<1". False when no program has lookups."""
    blocks, plots = [], []
    for i, row in enumerate(rows):
        histogram = row.get("histogram") or {}
        total = sum(histogram.values())
        if not total:
            continue
        seen, points = 0, []
        for value in sorted(histogram):
            seen += histogram[value]
            points.append(f"{max(value, 0.5)} {seen / total}\n")
        blocks.append(f"$d{i} << EOD\n" + "".join(points) + "EOD\n")
        plots.append(f"$d{i} using 1:2 with steps lw 2 {_STYLES[i % len(_STYLES)].split(' pt')[0]} "
                     f"title {text(row['label'])} noenhanced")
    if not plots:
        return False
    script = "".join(blocks) + "\n".join([
        _terminal(image),
        "set logscale x",
        "set xrange [0.4:*]",
        "set yrange [0:1.02]",
        "set xtics add ('<1' 0.5)",
        "set xlabel 'time of one lookup (µs)'",
        "set ylabel 'share of lookups at or below'",
        "set key bottom right",
        "set grid",
        "plot " + ", ".join(plots),
        "",
    ])
    gnuplot_draw.draw(script, image)
    return True
