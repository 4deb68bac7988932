"""Writes the comparison's figures to CSV and draws them with gnuplot.

gnuplot gets a generated script on standard input with the data inlined as named blocks, so no
data file has to be kept next to the images. Without gnuplot the CSV is still written and the
caller says that the plots were skipped.
"""

import csv
import shutil
import subprocess

CSV_COLUMNS = ["places", "program", "strategy", "records", "reading_ms", "building_ms",
               "queries", "total_query_us", "mean_query_us", "peak_kib", "agree"]


def write_csv(path: str, rows: list) -> None:
    with open(path, "w", newline="", encoding="utf-8") as f:
        writer = csv.DictWriter(f, CSV_COLUMNS, extrasaction="ignore")
        writer.writeheader()
        writer.writerows(rows)


def have_gnuplot() -> bool:
    return shutil.which("gnuplot") is not None


def _terminal(image: str) -> str:
    if image.endswith(".svg"):
        return "set terminal svg size 720,450 dynamic font 'sans,11'"
    return "set terminal pngcairo size 720,450 font 'sans,10'"


def _run_gnuplot(script: str) -> None:
    subprocess.run(["gnuplot"], input=script, text=True, check=True)


def _quoted(text: str) -> str:
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


# One colour and point shape per program, the same in every plot.
_STYLES = ["lc rgb '#1b9e77' pt 5", "lc rgb '#d95f02' pt 7", "lc rgb '#7570b3' pt 9",
           "lc rgb '#e7298a' pt 11", "lc rgb '#66a61e' pt 13"]


def scaling_plot(rows: list, programs: list, column: str, label: str, image: str) -> bool:
    """One line per program of `column` against the number of records, both axes logarithmic.

    A figure of 0 (a build under one millisecond, a query under one microsecond on average)
    has no place on a logarithmic axis and is left out of its line. False when nothing was
    left to draw.
    """
    blocks, plots, left_out = [], [], []
    for i, program in enumerate(programs):
        points = sorted((r["records"], r[column]) for r in rows if r["program"] == program)
        points = [(x, y) for x, y in points if y is not None and float(y) > 0]
        if not points:
            left_out.append(program)
            continue
        blocks.append(f"$d{i} << EOD\n" + "".join(f"{x} {y}\n" for x, y in points) + "EOD\n")
        plots.append(f"$d{i} using 1:2 with linespoints lw 2 {_STYLES[i % len(_STYLES)]} "
                     f"title {_quoted(program)}")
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
    """One bar per program of `column`, on a logarithmic axis. A figure of 0 gets no bar, only
    its label at the foot of the axis; False means that no figure was above 0."""
    bars = [(r["program"], float(r[column])) for r in rows if r[column] is not None]
    positive = [v for _, v in bars if v > 0]
    if not positive:
        return False
    low, high = min(positive) / 3, max(positive) * 3
    data = "".join(f"{_quoted(name)} {value}\n" for name, value in bars)
    script = f"$bars << EOD\n{data}EOD\n" + "\n".join([
        _terminal(image),
        f"set output {_quoted(image)}",
        "set logscale y",
        f"set yrange [{low}:{high}]",
        f"set ylabel {_quoted(label)}",
        "set style fill solid 0.6 border -1",
        "set boxwidth 0.6",
        "set grid ytics",
        "unset key",
        "plot $bars using 0:($2 > 0 ? $2 : 1/0):xtic(1) with boxes lc rgb '#1b9e77', "
        f"'' using 0:($2 > 0 ? $2 : {low}):(sprintf('%.3g', $2)) with labels offset 0,0.8",
        "",
    ])
    _run_gnuplot(script)
    return True
