"""The comparison as a folder that opens in any browser without a network: index.html with the
tables, the plots, pictures of a typical and a worst search of the run, the environment and the
command, and the images beside it.

The tables are rendered from the same rows and column lists as the printed ones (tables.py), so
a row or a column added there appears here too. The page is written into the folder that
report_folder.py builds and puts in place whole; its GENERATOR line and its list of files are
how a later --force knows the folder as a report's.
"""

import datetime
import html
import math
import os
import shlex
from pathlib import Path

from compare import plots, tables
from compare.environment import environment
from compare.exports import write_file
from compare.figures import BY_KEY, QUERY
from compare.report_folder import GENERATOR, files_meta
from pictures import pictures


# Identifier queries traced to choose the probe picture's; the choice needs no more.
PROBE_CANDIDATES = 2000


# --- HTML -----------------------------------------------------------------------------------

def _e(text) -> str:
    return html.escape(str(text), quote=True)


def table(columns: list, rows: list) -> str:
    """An HTML table of `rows` with the cells of `columns`, as tables.render prints them, with
    its columns and its rule lines, the name of each group (tables.GROUPS) above the first
    program of the group, as the printed rule line names it."""
    columns = tables.shown_columns(columns, rows)
    head = "".join(f'<th scope="col"{" class=num" if c.right else ""}>{_e(c.heading)}</th>'
                   for c in columns)
    named = next((i for i, c in enumerate(columns) if c.heading == "program"), 0)
    body = []
    for i, row in enumerate(rows):
        group = tables.rule_before(rows, i)
        cells = []
        for j, c in enumerate(columns):
            text = _cell_html(c.cell(row))
            if group and j == named:
                text = f"<span class=group>{_e(group)}</span>{text}"
            # The heading again on each cell, which a narrow screen shows beside the figure.
            tag = "th scope=row" if j == 0 else f'td data-heading="{_e(c.heading)}"'
            cells.append(f'<{tag}{" class=num" if c.right else ""}>{text}</{tag[:2]}>')
        body.append(("<tr class=rule>" if group is not None else "<tr>") + "".join(cells)
                    + "</tr>")
    return (f'<div class="scroll"><table class="sortable"><thead><tr>{head}</tr></thead>'
            f'<tbody>{"".join(body)}</tbody></table></div>')


def _cell_html(text: str) -> str:
    """A cell's text that wraps at its spaces only: a range such as (0.451–0.491) or a word
    such as bulk-loaded stays on one line. One element, which a narrow screen lays out beside
    the heading as a whole."""
    words = " ".join(f"<span class=w>{_e(word)}</span>" if "-" in word or "–" in word
                     else _e(word) for word in text.split(" "))
    return f"<span>{words}</span>"


def _figure(file: str, alt: str, caption: str) -> str:
    return (f'<figure><a href="{_e(file)}"><img src="{_e(file)}" alt="{_e(alt)}" '
            f'loading="eager"></a><figcaption>{_e(caption)}</figcaption></figure>')


def _missing(text: str) -> str:
    return f'<p class="missing">{_e(text)}</p>'


def _environment(command: list) -> str:
    info = environment()
    shown = [("processor", info.get("processor")), ("cores", info.get("cores")),
             ("memory", f"{info['memory_kib'] / 1048576:.1f} GiB" if info.get("memory_kib")
              else None),
             ("kernel", info.get("kernel")), ("Python", info.get("python")),
             ("commit", (info["commit"] + (" (with uncommitted changes)"
                                           if info.get("modified") else ""))
              if info.get("commit") else None)]
    items = "".join(f"<dt>{_e(k)}</dt><dd>{_e(v)}</dd>" for k, v in shown if v is not None)
    when = datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC")
    return ("<section><h2>Environment</h2>"
            f"<dl>{items}<dt>run</dt><dd>{_e(when)}</dd></dl>"
            "<h2>Command</h2>"
            f"<pre><code>{_e(shlex.join(command))}</code></pre>"
            f"<p class=note>in {_e(os.getcwd())}</p></section>")


# The page's style, and its script: clicking a heading sorts its table by that column (numbers
# by their leading figure, the rest as text; a second click reverses), and the page reads the
# same without it. Both are files of their own beside this one, in the checkout and in the
# installed tree alike, written into every page so that a page needs nothing beside it.
HERE = Path(__file__).resolve().parent
STYLE_FILE, SCRIPT_FILE = HERE / "report.css", HERE / "report.js"


def _inlined(path: Path) -> str:
    return "\n" + path.read_text(encoding="utf-8")


def write_page(folder: str, title: str, lead: list, sections: list, command: list) -> None:
    """Writes folder/index.html, listing every file of the folder as the report's own."""
    files = sorted(os.listdir(folder)) + ["index.html"]
    write_file(os.path.join(folder, "index.html"), _page(title, lead, sections, command, files))


def _page(title: str, lead: list, sections: list, command: list, files: list) -> str:
    return "\n".join([
        "<!DOCTYPE html>",
        '<html lang="en">',
        "<head>",
        '<meta charset="utf-8">',
        '<meta name="viewport" content="width=device-width, initial-scale=1">',
        GENERATOR,
        files_meta(files),
        f"<title>{_e(title)}</title>",
        f"<style>{_inlined(STYLE_FILE)}</style>",
        "</head>",
        "<body><main>",
        f"<h1>{_e(title)}</h1>",
        *[f'<p class="lead">{_e(line)}</p>' for line in lead],
        *sections,
        _environment(command),
        "</main>",
        f"<script>{_inlined(SCRIPT_FILE)}</script>",
        "</body>",
        "</html>",
        "",
    ])


def _problems(problems: list) -> str:
    if not problems:
        return ""
    blocks = "".join(f"<pre>{_e(p)}</pre>" for p in problems)
    return f'<section class="problems"><h2>Problems</h2>{blocks}</section>'


class _Notes:
    """What could not go into the report: shown on the page, and on standard error. A file of
    the report is named by its name in the report: the folder that the report is written in
    is a temporary one, which is renamed or gone by the time the note is read."""

    def __init__(self, note, folder: str):
        self.note, self.failed, self.folder = note, False, os.path.join(folder, "")

    def missing(self, text: str, failure: bool = False) -> str:
        text = text.replace(self.folder, "")
        self.note(f"report: {text}")
        self.failed = self.failed or failure
        return _missing(text)


def _plot(notes: _Notes, draw, folder: str, file: str, alt: str, caption: str) -> str:
    try:
        if draw(os.path.join(folder, file)):
            return _figure(file, alt, caption)
        return notes.missing(f"no plot of {alt}: every figure is 0")
    except plots.PlotError as e:
        return notes.missing(f"the plot of {alt} could not be drawn: {e}", True)


# --- pictures of the run's own queries ------------------------------------------------------

def _median_index(counts: list) -> int:
    """The index of the query whose count is the median (the lower middle for an even count)."""
    order = sorted(range(len(counts)), key=lambda i: (counts[i], i))
    return order[(len(order) - 1) // 2]


def _search_figures(notes: _Notes, folder: str, places: str, coords: list, bin_dir) -> list:
    points = [q for q in coords if math.isfinite(q[0]) and math.isfinite(q[1])]
    if not points:
        return [notes.missing("no search picture: no coordinate query of the run is a point")]
    summary = pictures.trace_search(places, points, bin_dir=bin_dir, summary=True)["queries"]
    counts = [q["nearsplit"]["examined_count"] for q in summary]
    typical = _median_index(counts)
    worst = max(range(len(counts)), key=lambda i: (counts[i], -i))
    chosen = [("typical", typical)] + ([("worst", worst)] if worst != typical else [])
    shown = pictures.search_pictures(places, [points[i] for _, i in chosen], folder,
                                     bin_dir=bin_dir, formats=("png",), stem="search")
    figures = []
    for (which, _), s in zip(chosen, shown):
        lon, lat = s["query"]
        # The typical query's own count is the median (the lower middle of an even number),
        # so the caption names the query drawn.
        what = (f"the typical query (median examined count of the run's {len(counts):,} "
                f"coordinate queries, {counts[typical]:,})" if which == "typical" else
                f"the worst query (most nodes examined of the run's {len(counts):,})")
        alt = (f"nearsplit's search for ({lon:.6f}, {lat:.6f}) beside the near-side-first "
               f"search")
        caption = (f"{what[0].upper() + what[1:]}: ({lon:.6f}, {lat:.6f}), answered by "
                   f"{s['answer']} at planar distance "
                   f"{pictures.distance_text(s['distance'])}. nearsplit examined "
                   f"{s['nearsplit_examined']:,} nodes, the same tree searched on the query's "
                   f"side first {s['near_side_first_examined']:,}; nearscan measures "
                   f"{s['records']:,} records.")
        figures.append(_figure(os.path.basename(s["files"][0]), alt, caption))
    return figures


def _probe_figures(notes: _Notes, folder: str, places: str, ids: list, bin_dir) -> list:
    candidates = list(dict.fromkeys(ids))[:PROBE_CANDIDATES]
    if not candidates:
        return [notes.missing("no probe picture: the run has no identifier query")]
    traced = pictures.trace_probes(places, candidates, bin_dir=bin_dir)["queries"]
    found = [q for q in traced if q["answer"] is not None] or traced
    pick = found[_median_index([len(q["keyhalving"]["probes"]) for q in found])]
    s = pictures.probe_pictures(places, [pick["id"]], folder, bin_dir=bin_dir,
                                formats=("png",), stem="probes")[0]
    state = "found" if s["found"] else "not found"
    caption = (f"keyhalving's probes for identifier {s['id']} ({state}; a median probe count "
               f"among the run's identifier queries): {s['keyhalving_probes']} probes, where "
               f"keylist looks at {s['keylist_scanned']:,} pairs and keyscan at "
               f"{s['keyscan_scanned']:,} records.")
    return [_figure(os.path.basename(s["files"][0]),
                    f"keyhalving's probes for identifier {s['id']}", caption)]


def _pictures(notes: _Notes, folder: str, places: str, ids: list, coords: list,
              bin_dir) -> str:
    head = ("<section><h2>Pictures of the run's searches</h2><p class=note>Drawn from the "
            "strategies themselves, for queries of this run: nearsplit's k-d tree with the "
            "nodes its descent examines, coloured by the order of examination, and "
            "keyhalving's probes. Open a picture for its full size.</p>")
    if not pictures.have_gnuplot():
        return head + notes.missing("gnuplot is not installed (Debian: gnuplot-nox): the "
                                    "pictures are missing") + "</section>"
    if not os.access(Path(bin_dir) / "search_trace", os.X_OK):
        return head + notes.missing(f"search_trace is not built in {bin_dir}: the pictures "
                                    "are missing") + "</section>"
    parts = ['<div class="figures">']
    for title, make, queries in (("nearsplit's search", _search_figures, coords),
                                 ("keyhalving's probes", _probe_figures, ids)):
        try:
            parts += make(notes, folder, places, queries, bin_dir)
        except pictures.PictureError as e:
            parts.append(notes.missing(f"no picture of {title}: {e}", e.status == 1))
    return head + "".join(parts) + "</div></section>"


# --- the two pages --------------------------------------------------------------------------

def comparison_page(folder: str, heading: str, compared, runs: int, warmup: int, places: str,
                    ids: list, coords: list, bin_dir, command: list, note) -> bool:
    """Writes the report of one comparison (rows.Comparison) into `folder`, with the verdict
    lines under its table; False when a plot or picture that could have been drawn failed (the
    page says which)."""
    notes = _Notes(note, folder)
    rows, ab, problems = compared.rows, compared.ab, compared.measurement.problems
    said = " ".join(filter(None, [tables.runs_line(runs, warmup), tables.groups_line(rows)]))
    sections = [_problems(problems), "<section><h2>Summary</h2>",
                f"<p class=note>{_e(said)} “vs linear scan” is the program's mean query time "
                "against the linear scan's of its kind (keyscan's or nearscan's), round by "
                "round.</p>",
                table(tables.SUMMARY, rows)]
    if noise := tables.noise_note(rows):
        sections.append(f"<p class=note>{_e(noise)}</p>")
    if verdicts := tables.verdict_lines(compared.verdicts):
        sections.append("<ul class=verdicts>" + "".join(f"<li>{_e(line)}</li>"
                                                        for line in verdicts) + "</ul>")
    sections += ["</section><section><h2>Single lookups</h2>",
                 "<p class=note>Over all counted runs; the programs' clock counts whole "
                 "microseconds, so a lookup under one shows as &lt;1.</p>",
                 table(tables.LATENCY, rows), "</section>"]
    if ab:
        sections += ["<section><h2>Against the baseline build</h2><p class=note>The current "
                     "build against the baseline, per round (lowest–highest); a range from "
                     "slower to faster is not distinguishable.</p>", table(tables.AB, ab),
                     "</section>"]
    sections.append(_plots_section(notes, lambda: [
        _plot(notes, lambda image: plots.mean_time_plot(rows, QUERY, BY_KEY[QUERY].plot_label,
                                                        image),
              folder, "query_time.png", "the mean time per query",
              "Mean time per query, median and range of the runs, on a logarithmic axis."),
        _plot(notes, lambda image: plots.latency_plot(rows, image), folder, "latency.png",
              "the single lookup times",
              "Share of single lookups at or below each time, over all counted runs.")]))
    sections.append(_pictures(notes, folder, places, ids, coords, bin_dir))
    write_page(folder, "Comparison of the look-up programs", [heading], sections, command)
    return not notes.failed


def _plots_section(notes, draw) -> str:
    """The page's Plots section: the figures that `draw` makes (it is called only where
    gnuplot is installed), or a note that they are missing."""
    if not plots.have_gnuplot():
        body = notes.missing("gnuplot is not installed (Debian: gnuplot-nox): the plots are "
                             "missing")
    else:
        body = '<div class="figures">' + "".join(draw()) + "</div>"
    return "<section><h2>Plots</h2>" + body + "</section>"


def scaling_page(folder: str, columns: list, rows: list, programs: list, problems: list,
                 runs: int, warmup: int, images: list, command: list, note) -> bool:
    """Writes the report of a scaling run into `folder`: its table and its plots of `programs`,
    `images` being (stem, column, label) of each; False when a plot failed."""
    notes = _Notes(note, folder)
    sections = [_problems(problems), "<section><h2>Summary</h2>",
                f"<p class=note>{_e(tables.runs_line(runs, warmup, per_size=True))} "
                f"{_e(tables.groups_line(rows))}</p>",
                table(columns, rows)]
    if noise := tables.noise_note(rows, tables.where_cell):
        sections.append(f"<p class=note>{_e(noise)}</p>")
    sections.append("</section>")
    sections.append(_plots_section(notes, lambda: [
        _plot(notes, lambda image, c=column, lab=label: plots.scaling_plot(
                  rows, programs, c, lab, image),
              folder, f"{stem}.png", label,
              f"{label[0].upper() + label[1:]} against the number of places, medians with "
              "lowest–highest run, on log-log axes.")
        for stem, column, label in images]))
    sizes = sorted({r["places"] for r in rows})
    lead = [f"Generated place files of {', '.join(f'{s:,}' for s in sizes)} places."]
    write_page(folder, "Scaling of the look-up programs", lead, sections, command)
    return not notes.failed
