"""Writes the comparison's figures to CSV and draws them with gnuplot.

gnuplot gets a generated script on standard input with the data inlined as named blocks, so no
data file has to be kept next to the images. Without gnuplot the CSV is still written and the
caller says that the plots were skipped.
"""

import csv
import io
import shutil
import subprocess

from report import write_file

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


def have_gnuplot() -> bool:
    return shutil.which("gnuplot") is not None


def _terminal(image: str) -> str:
    if image.endswith(".svg"):
        return "set terminal svg size 720,450 dynamic font 'sans,11'"
    return "set terminal pngcairo size 720,450 font 'sans,10'"


class PlotError(Exception):
    pass


def _run_gnuplot(script: str) -> None:
    done = subprocess.run(["gnuplot"], input=script, text=True, stderr=subprocess.PIPE)
    if done.returncode != 0:
        raise PlotError(f"gnuplot failed: {done.stderr.strip()}")


def _quoted(text: str) -> str:
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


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
                     f"title {_quoted(title)}")
    if not plots:
        return False
    records = [r["records"] for r in rows if r["records"]]
    note = (f"set label {_quoted('every figure 0, not drawn: ' + ', '.join(left_out))} "
            "at graph 0.98, graph 0.05 right" if left_out else "")
    script = "".join(blocks) + "\n".join([
        _terminal(image),
        f"set output {_quoted(image)}",
        "set logscale xy",
        f"set xrange [{min(records) / 1.5}:{max(records) * 1.5}]",
        note,
        "set format x '10^{%L}'",
        "set xlabel 'records in the place file'",
        f"set ylabel {_quoted(label)}",
        "set key top left",
        "set grid",
        "plot " + ", ".join(plots),
        "",
    ])
    _run_gnuplot(script)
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
    data = "".join(f"{_quoted(name)} {value} {max(lo, low)} {hi}\n"
                   for name, value, lo, hi in bars)
    script = f"$bars << EOD\n{data}EOD\n" + "\n".join([
        _terminal(image),
        f"set output {_quoted(image)}",
        "set logscale y",
        f"set yrange [{low}:{high}]",
        f"set ylabel {_quoted(label + ', median and lowest–highest run')}",
        "set style fill solid 0.6 border -1",
        "set boxwidth 0.6",
        "set grid ytics",
        "set xtics rotate by -20",
        "unset key",
        "plot $bars using 0:($2 > 0 ? $2 : 1/0):xtic(1) with boxes lc rgb '#1b9e77', "
        "'' using 0:($2 > 0 ? $2 : 1/0):3:4 with yerrorbars lc rgb 'black' pt 0, "
        f"'' using 0:($4 > 0 ? $4 : {low}):(sprintf('%.3g', $2)) with labels offset 0,0.8",
        "",
    ])
    _run_gnuplot(script)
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
                     f"title {_quoted(row['label'])}")
    if not plots:
        return False
    script = "".join(blocks) + "\n".join([
        _terminal(image),
        f"set output {_quoted(image)}",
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
    _run_gnuplot(script)
    return True
