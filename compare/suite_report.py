"""The suite's report folder: the matrices as heat-map tables (each cell shaded by how far the
program is from its column's fastest), a map of each data set's places (pictures/place_map.py),
and for each data set and kind the trade-off pictures, time per lookup against build time and
against peak memory, one point per program, with the front of the programs that no other beats
on both figures drawn as a line.

The page is written with the comparison's page machinery (html_report.write_page) into the
folder that report_folder.py builds and puts in place whole. Names of data sets and programs are
text in the page (escaped) and in the pictures (gnuplot_draw.text); the files of the folder are
named by number, never by a name.
"""

import html
import math
import os

from compare import html_report, plots, suite_matrix
from compare.figures import BY_KEY, QUERY
from pictures import gnuplot_draw, place_map
from pictures.gnuplot_draw import text


MAP_DOTS = 8000


def _e(value) -> str:
    return html.escape(str(value), quote=True)


def _shade(cell) -> str:
    """The background of a time cell: white for the fastest, deepening to red at 100x and
    beyond; grey for a failure or a wrong answer."""
    if cell is None:
        return ""
    if cell.row["failure"] or cell.row["agree"] == "no":
        return "background:#d9d9d9"
    if cell.fastest:
        return "background:#c7e9c0"
    if cell.ratio is None:
        return ""
    share = min(math.log10(max(cell.ratio.median, 1.0)) / 2, 1.0)
    red = (255, round(245 - 180 * share), round(235 - 200 * share))
    return "background:#%02x%02x%02x" % red


def heat_table(cols: list) -> str:
    """The time matrix of `cols` as an HTML table, each cell with its ratio and range."""
    programs = suite_matrix.program_order(cols)
    head = "".join(f'<th scope="col" class=num>{_e(col.dataset.name)}<br>'
                   f'<span class=note title="{_e(suite_matrix.MODE_NAMES[col.mode])}">'
                   f'{_e(col.mode)}</span></th>'
                   for col in cols)
    body = []
    for p in programs:
        cells = []
        for col in cols:
            cell = col.cells.get(p)
            shown = suite_matrix.time_cell(cell, wide=True)
            if cell is not None and cell.fastest:
                shown = f"best, {BY_KEY[QUERY].text(cell.row[QUERY])} µs"
            cells.append(f'<td class=num style="{_shade(cell)}">{_e(shown)}</td>')
        body.append(f"<tr><th scope=row>{_e(p)}</th>{''.join(cells)}</tr>")
    return (f'<div class=scroll><table><thead><tr><th scope="col">program</th>{head}</tr>'
            f'</thead><tbody>{"".join(body)}</tbody></table></div>')


def front(points: list) -> list:
    """The points (x, y, name) that no other point beats on both figures (lower is better),
    ordered by x: the trade-off front."""
    kept = [p for p in points
            if not any(q[0] <= p[0] and q[1] <= p[1] and (q[0] < p[0] or q[1] < p[1])
                       for q in points)]
    return sorted(kept)


def tradeoff_script(points: list, image: str, x_label: str, title: str) -> str:
    """gnuplot script of time per lookup (y) against `x_label` (x), both on log axes, a labelled
    point per program and the front drawn as a line. Only numbers and text() enter it."""
    xs, ys = [p[0] for p in points], [p[1] for p in points]
    lines = [plots._terminal(image, 560, 420),
             "$points << EOD", *[f"{x!r} {y!r}" for x, y, _ in points], "EOD",
             "$front << EOD", *[f"{x!r} {y!r}" for x, y, _ in front(points)], "EOD",
             f"set title {text(title)}", f"set xlabel {text(x_label)}",
             f"set ylabel {text('time per lookup (µs)')}",
             "set logscale xy", "set grid lc rgb '#e0e0e0'", "unset key"]
    for axis, values in (("x", xs), ("y", ys)):
        # Room on the right for the labels, which stand to the right of their points.
        low, high = min(values) / 1.5, max(values) * (4 if axis == "x" else 1.5)
        lines += [f"set {axis}range [{low!r}:{high!r}]",
                  f"set {axis}tics {plots._log_tics(low, high)}"]
    for i, (x, y, name) in enumerate(points, 1):
        lines.append(f"set label {i} {text(name)} at {x!r},{y!r} offset 0.6,0.4 font ',8'")
    lines += ["plot $front using 1:2 with lines lw 2 lc rgb '#1f4ea0', "
              "$points using 1:2 with points pt 7 ps 0.9 lc rgb '#d55e00'", ""]
    return "\n".join(lines)


def _points(col, key: str) -> list:
    """(figure, time per lookup, program) of every program of the column that ran, agreed and
    has both figures above 0 (a log axis has no 0)."""
    found = []
    for p, cell in col.cells.items():
        row = cell.row
        if row["failure"] or row["agree"] != "yes":
            continue
        x, y = row[key], row[QUERY]
        if x is not None and y is not None:
            # A build under the clock's step took less than 1 ms: drawn at half of it.
            x = max(float(x), 0.5) if key == "building_ms" else float(x) / 1024
            found.append((x, max(float(y), 1e-3), p))
    return found


def _picture(notes, folder: str, file: str, script: str, alt: str, caption: str) -> str:
    try:
        gnuplot_draw.draw(script, os.path.join(folder, file))
    except gnuplot_draw.DrawError as e:
        return notes.missing(f"{alt} could not be drawn: {e}", True)
    return html_report._figure(file, alt, caption)


def page(folder: str, settings, measured: list, problems: list, text_report: str,
         command: list, note) -> bool:
    """Writes the suite's report into `folder`; False when a picture that could have been drawn
    failed (the page says which)."""
    notes = html_report._Notes(note, folder)
    sections = [html_report._problems(problems)]
    for kind, title in suite_matrix.KINDS.items():
        cols = suite_matrix.columns(measured, kind)
        if not any(col.cells for col in cols):
            continue
        v = suite_matrix.verdict(cols, kind)
        sections += [f"<section><h2>{_e(title[0].upper() + title[1:])}</h2>",
                     "<p class=note>Each cell: the program's median time per lookup over the "
                     "fastest agreeing program's in its column, paired round by round "
                     "(lowest–highest round); the fastest shows its own time; ~: not "
                     "distinguishable from the fastest. Modes: identifiers present in the file "
                     "or absent, "
                     "coordinates near places or uniform over the globe.</p>",
                     heat_table(cols), f"<ul class=verdicts><li>{_e(v['text'])}</li></ul>",
                     "</section>"]
    drawing = gnuplot_draw.have_gnuplot()
    datasets = list(dict.fromkeys(m.dataset for m in measured))
    for number, dataset in enumerate(datasets, 1):
        sections.append(f"<section><h2>{_e(dataset.name)}</h2><p class=note>"
                        f"{dataset.size:,} places"
                        + (f", placegen --layout {_e(dataset.layout)} --seed {dataset.seed}"
                           if dataset.layout else "") + "</p>")
        if not drawing:
            sections.append(notes.missing("gnuplot is not installed (Debian: gnuplot-nox): the "
                                          "pictures are missing") + "</section>")
            continue
        figures = []
        try:
            map_file = f"map-{number}.png"
            place_map.place_map(dataset.path, os.path.join(folder, map_file),
                                title=dataset.name, dots=MAP_DOTS)
            figures.append(html_report._figure(map_file, f"map of {dataset.name}",
                                               "Where the places lie; darker dots carry more "
                                               "places at exactly one point."))
        except (OSError, gnuplot_draw.DrawError) as e:
            figures.append(notes.missing(f"no map of {dataset.name}: {e}", True))
        first = next(m for m in measured if m.dataset is dataset)
        for kind, title in suite_matrix.KINDS.items():
            col = suite_matrix.columns([first], kind)[0]
            for key, label, stem in (("building_ms", "build time (ms)", "build"),
                                     ("peak_kib", "peak memory (MiB)", "memory")):
                points = _points(col, key)
                if not points:
                    continue
                file = f"tradeoff-{number}-{kind}-{stem}.png"
                figures.append(_picture(
                    notes, folder, file,
                    tradeoff_script(points, os.path.join(folder, file), label,
                                    f"{dataset.name}: {title} ({col.mode})"),
                    f"{title} on {dataset.name}: time per lookup against {label}",
                    f"Time per lookup against {label}, one point per program (medians); the "
                    "line joins the programs that no other beats on both"
                    + (" (a build under the clock's 1 ms is drawn at 0.5 ms)."
                       if stem == "build" else ".")))
        sections.append('<div class="figures">' + "".join(figures) + "</div></section>")
    sections.append(f"<section><h2>As printed</h2><pre>{_e(text_report)}</pre></section>")
    lead = [f"Every program on {len(datasets)} data sets, each in two query modes."]
    html_report.write_page(folder, "Suite of the look-up programs", lead, sections, command)
    return not notes.failed
