"""The comparison as a folder that opens in any browser without a network: index.html with the
tables, the plots, pictures of a typical and a worst search of the run, the environment and the
command, and the images beside it.

The tables are rendered from the same rows and column lists as the printed ones (tables.py), so
a row or a column added there appears here too. The folder is built under a temporary name
beside its target and renamed into place once complete; on any failure or interrupt the
temporary folder is removed, so a report folder is always whole. An existing folder is replaced
only with --force, only when it holds a report written here (its index.html carries GENERATOR
and the list of the files that the report wrote), and only when it holds nothing else: what the
user keeps there, or added to the report, is never deleted. Only the listed files are removed,
and only where each is a plain name of a regular file in the folder itself: a page that lists
anything else (a path, a link, a folder) is not of a report written here, and nothing outside
the folder is ever touched.
"""

import datetime
import html
import math
import os
import re
import shlex
import shutil
import stat
import sys
import tempfile
from contextlib import contextmanager
from pathlib import Path

import plots
import tables
from environment import environment
from exports import write_file
from figures import BY_KEY, QUERY
from rows import verdict_lines

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "pictures"))
import atomic_write  # noqa: E402
import pictures  # noqa: E402

GENERATOR = '<meta name="generator" content="compare.py --report">'
# Identifier queries traced to choose the probe picture's; the choice needs no more.
PROBE_CANDIDATES = 2000


class ReportError(Exception):
    pass


# The files a report wrote, listed in its index page beside GENERATOR, so that --force removes
# those and nothing else.
_FILES = re.compile(r'<meta name="report-files" content="([^"]*)">')


def report_files(path: str):
    """The names of the files that the report in folder `path` wrote, as its index page lists
    them; "" when the page is of an earlier comparison that did not list them, None when `path`
    is no folder (or a link to one) holding a report written here."""
    if os.path.islink(path) or not os.path.isdir(path):
        return None
    try:
        with open(os.path.join(path, "index.html"), encoding="utf-8", errors="replace") as f:
            head = f.read(65536)
    except OSError:
        return None
    if GENERATOR not in head:
        return None
    listed = _FILES.search(head)
    return html.unescape(listed[1]).split() if listed else ""


def _own_name(name: str) -> bool:
    """Whether `name` can only name an entry of the folder itself: no path, not the folder or
    its parent, no control character or byte that is no UTF-8."""
    return name not in (".", "..") and "/" not in name and os.sep not in name and \
        name.isprintable()


def _foreign(path: str, files: list) -> list:
    """What folder `path` holds that is not one of `files` as a plain file."""
    found = []
    for entry in sorted(os.scandir(path), key=lambda e: e.name):
        if entry.name not in files or not entry.is_file(follow_symlinks=False):
            found.append(entry.name)
    return found


def target_problem(target: str, force: bool):
    """Why `target` cannot take the report (a message), or None."""
    if not os.path.isdir(os.path.dirname(os.path.abspath(target))):
        return f"the folder of {target} does not exist"
    if not os.path.lexists(target):
        return None
    if not force:
        return f"{target} exists: give --force to replace it, or name another folder"
    files = report_files(target)
    if files is None:
        return (f"{target} exists and is not a report folder written by compare.py: it is not "
                "replaced, even with --force")
    if files == "":
        return (f"{target} is a report of an earlier compare.py, which did not list its files: "
                "it is not replaced, even with --force; remove it yourself")
    if strange := [name for name in files if not _own_name(name)]:
        return (f"{target} has a page that lists {_some(list(map(repr, strange)))} among the "
                "report's files, which is no name of a file in the folder: it is not "
                "replaced, even with --force")
    try:
        foreign = _foreign(target, files)
    except OSError as e:
        return f"{target} cannot be read: {e.strerror}"
    if foreign:
        return (f"{target} holds what no report wrote ({_some(foreign)}): it is not replaced, "
                "even with --force; move that away first")
    return None


def _some(names: list) -> str:
    """The first five of `names`, and how many more there are."""
    return ", ".join(names[:5]) + (f" and {len(names) - 5} more" if len(names) > 5 else "")


@contextmanager
def report_folder(target: str, force: bool, note=None):
    """A fresh temporary folder beside `target` to write the report into; renamed to `target`
    when the block ends normally (and said so through `note`), removed when it ends with an
    exception or an interrupt."""
    parent = os.path.dirname(os.path.abspath(target))
    name = os.path.basename(os.path.abspath(target))
    try:
        temporary = tempfile.mkdtemp(prefix=f".{name}-", suffix=".partial", dir=parent)
    except OSError as e:
        raise ReportError(f"cannot make the report folder {target}: {e.strerror}") from e
    try:
        # mkdtemp makes the folder private; a report gets the mode of any other new folder.
        os.chmod(temporary, atomic_write.new_mode(0o777))
        yield temporary
        kept = _move_into_place(temporary, target, force, parent, name)
    except BaseException as e:
        shutil.rmtree(temporary, ignore_errors=True)
        # A file of the report that could not be written is named where it would have been.
        if isinstance(e, OSError) and e.errno and isinstance(e.filename, str) and \
                e.filename.startswith(temporary + os.sep):
            raise OSError(e.errno, e.strerror,
                          os.path.join(target, e.filename[len(temporary) + 1:])) from e
        raise
    if note:
        note(f"report written to {os.path.join(target, 'index.html')}")
        if kept:
            note(f"report: what was added to the earlier report during the run is in {kept}")


def _move_into_place(temporary: str, target: str, force: bool, parent: str, name: str):
    """Renames `temporary` to `target`; an earlier report there steps aside first, so that the
    target always holds a whole report, and then only the files it listed are removed. Returns
    the folder of the earlier report when something appeared in it meanwhile (kept there), else
    None."""
    problem = target_problem(target, force)  # the target may have appeared during the run
    if problem:
        raise ReportError(problem)
    if not os.path.lexists(target):
        os.rename(temporary, target)
        return None
    files = report_files(target)
    old = tempfile.mkdtemp(prefix=f".{name}-", suffix=".old", dir=parent)
    os.rename(target, old)
    try:
        os.rename(temporary, target)
    except BaseException:
        os.rename(old, target)
        raise
    _remove_listed(old, files)
    try:
        os.rmdir(old)
    except OSError:
        return old
    return None


def _remove_listed(folder: str, files: list) -> None:
    """Removes from `folder` each of `files` that is a plain name of a regular file in it, by
    name relative to the folder itself, so that no link or path leads anywhere else."""
    fd = os.open(folder, os.O_RDONLY | os.O_DIRECTORY | os.O_NOFOLLOW)
    try:
        for name in filter(_own_name, files):
            try:
                if stat.S_ISREG(os.lstat(name, dir_fd=fd).st_mode):
                    os.unlink(name, dir_fd=fd)
            except FileNotFoundError:
                pass
    finally:
        os.close(fd)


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


_STYLE = """
:root { --ink: #1d232b; --soft: #5b6470; --line: #d7dce2; --band: #f4f6f8; --accent: #1f4ea0; }
* { box-sizing: border-box; }
body { margin: 0; color: var(--ink); background: #fff; line-height: 1.45;
       font: 15px/1.45 system-ui, -apple-system, "Segoe UI", Roboto, sans-serif; }
main { max-width: 1840px; margin: 0 auto; padding: 1.5rem 1.25rem 3rem; }
h1 { font-size: 1.6rem; margin: 0 0 .4rem; }
h2 { font-size: 1.2rem; margin: 2.2rem 0 .6rem; padding-bottom: .25rem;
     border-bottom: 2px solid var(--line); }
h3 { font-size: 1rem; margin: 1.4rem 0 .4rem; }
p { margin: .4rem 0; }
.lead { color: var(--soft); overflow-wrap: anywhere; }
.note { color: var(--soft); font-size: .9rem; overflow-wrap: anywhere; }
.scroll { overflow-x: auto; margin: .6rem 0; border: 1px solid var(--line); border-radius: 6px; }
table { border-collapse: collapse; width: 100%; font-size: .86rem; }
/* Cells wrap at their spaces (a median above its range, a strategy over two lines), so that a
   table fits the page's width instead of scrolling sideways. */
th, td { padding: .4rem .6rem; text-align: left; border-bottom: 1px solid var(--line); }
.w { white-space: nowrap; }
thead th { background: var(--band); font-weight: 600; white-space: normal;
           vertical-align: bottom; min-width: 4.5em; }
thead th[data-sort] { cursor: pointer; }
thead th[data-sort]:hover { color: var(--accent); }
thead th[data-sort="up"]::after { content: " \\25B2"; font-size: .7em; }
thead th[data-sort="down"]::after { content: " \\25BC"; font-size: .7em; }
tbody tr:last-child > * { border-bottom: 0; }
tbody tr.rule > * { border-top: 2px solid var(--soft); }
/* A group's name over its first program; a sorted table mixes the groups, so it drops them. */
.group { display: block; color: var(--soft); font-size: .75rem; font-weight: 400; }
table.sorted .group { display: none; }
table.sorted tr.rule > * { border-top: 0; }
tbody tr:nth-child(even) { background: #fafbfc; }
tbody th { font-weight: 600; }
/* The first column stays in view while a wide table scrolls sideways. */
tr > :first-child { position: sticky; left: 0; background: #fff; z-index: 1;
                    box-shadow: inset -1px 0 0 var(--line); }
tbody tr:nth-child(even) > :first-child { background: #fafbfc; }
thead tr > :first-child { background: var(--band); z-index: 2; }
.num { text-align: right; font-variant-numeric: tabular-nums; }
.problems { border-left: 4px solid #c0392b; background: #fdf2f0; padding: .6rem .9rem;
            border-radius: 0 6px 6px 0; }
.problems pre { margin: .4rem 0; white-space: pre-wrap; overflow-wrap: anywhere; }
.missing { border-left: 4px solid #d39e00; background: #fff8e1; padding: .5rem .9rem;
           border-radius: 0 6px 6px 0; }
.figures { display: grid; grid-template-columns: repeat(auto-fit, minmax(min(100%, 460px), 1fr));
           gap: 1.2rem; }
.verdicts { margin: .6rem 0; padding-left: 1.2rem; }
.verdicts li { margin: .2rem 0; overflow-wrap: anywhere; }
figure { margin: .6rem 0; }
figure img { display: block; max-width: 100%; height: auto; border: 1px solid var(--line);
             border-radius: 6px; background: #fff; }
figcaption { color: var(--soft); font-size: .9rem; margin-top: .35rem; }
dl { display: grid; grid-template-columns: max-content 1fr; gap: .25rem 1rem; margin: .4rem 0; }
dt { color: var(--soft); }
dd { margin: 0; overflow-wrap: anywhere; }
pre { background: var(--band); padding: .7rem .9rem; border-radius: 6px; white-space: pre-wrap;
      overflow-wrap: anywhere; }
code { font: .88rem/1.4 ui-monospace, "DejaVu Sans Mono", monospace; }
a { color: var(--accent); }
/* A narrow screen shows each row as a card of its own, each figure under its column's
   heading, so that every figure of a program is in view without scrolling sideways. */
@media (max-width: 640px) {
  main { padding: 1rem .7rem 2rem; }
  h1 { font-size: 1.3rem; }
  dl { grid-template-columns: 1fr; }
  dd { margin-bottom: .3rem; }
  .scroll { border: 0; overflow: visible; }
  table, tbody, tr, th, td { display: block; }
  thead { display: none; }
  tbody tr { border: 1px solid var(--line); border-radius: 6px; margin: 0 0 .6rem; }
  tbody tr:nth-child(even), tbody tr:nth-child(even) > :first-child { background: #fff; }
  tbody tr.rule { margin-top: 1.2rem; border-top: 2px solid var(--soft); }
  tbody tr.rule > * { border-top: 0; }
  tr > :first-child { position: static; box-shadow: none; background: var(--band);
                      border-radius: 6px 6px 0 0; }
  tbody td, tbody td.num { display: grid; grid-template-columns: minmax(7em, 40%) 1fr;
                           gap: .6rem; padding: .3rem .6rem; text-align: left;
                           border-bottom: 1px solid var(--band); }
  tbody td::before { content: attr(data-heading); color: var(--soft); }
}
"""

# Clicking a heading sorts its table by that column: numbers by their leading figure, the rest
# as text; a second click reverses. The page reads the same without it.
_SCRIPT = """
document.querySelectorAll("table.sortable").forEach(function (table) {
  var heads = table.tHead.rows[0].cells;
  Array.prototype.forEach.call(heads, function (th, column) {
    th.dataset.sort = "";
    th.title = "sort by this column";
    th.addEventListener("click", function () {
      var body = table.tBodies[0], rows = Array.prototype.slice.call(body.rows);
      var up = th.dataset.sort !== "up";
      Array.prototype.forEach.call(heads, function (h) { h.dataset.sort = ""; });
      th.dataset.sort = up ? "up" : "down";
      table.classList.add("sorted");
      function key(row) {
        var text = row.cells[column].textContent.replace(/,/g, "");
        var number = parseFloat(text.replace(/^</, ""));
        return isNaN(number) ? text : number;
      }
      rows.sort(function (a, b) {
        var x = key(a), y = key(b), order;
        if (typeof x === typeof y) order = x < y ? -1 : x > y ? 1 : 0;
        else order = typeof x === "number" ? -1 : 1;
        return up ? order : -order;
      });
      rows.forEach(function (row) { body.appendChild(row); });
    });
  });
});
"""


def write_page(folder: str, title: str, lead: list, sections: list, command: list) -> None:
    """Writes folder/index.html, listing every file of the folder as the report's own."""
    files = sorted(os.listdir(folder)) + ["index.html"]
    write_file(os.path.join(folder, "index.html"),
                      _page(title, lead, sections, command, files))


def _page(title: str, lead: list, sections: list, command: list, files: list) -> str:
    return "\n".join([
        "<!DOCTYPE html>",
        '<html lang="en">',
        "<head>",
        '<meta charset="utf-8">',
        '<meta name="viewport" content="width=device-width, initial-scale=1">',
        GENERATOR,
        f'<meta name="report-files" content="{_e(" ".join(files))}">',
        f"<title>{_e(title)}</title>",
        f"<style>{_STYLE}</style>",
        "</head>",
        "<body><main>",
        f"<h1>{_e(title)}</h1>",
        *[f'<p class="lead">{_e(line)}</p>' for line in lead],
        *sections,
        _environment(command),
        "</main>",
        f"<script>{_SCRIPT}</script>",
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
    """What could not go into the report: shown on the page, and on standard error."""

    def __init__(self, note):
        self.note, self.failed = note, False

    def missing(self, text: str, failure: bool = False) -> str:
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
        caption = (f"{what[0].upper() + what[1:]}: ({lon:.6f}, {lat:.6f}), answered by {s['answer']} at "
                   f"planar distance {pictures.distance_text(s['distance'])}. nearsplit examined "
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
    notes = _Notes(note)
    rows, ab, problems = compared.rows, compared.ab, compared.measurement.problems
    said = " ".join(filter(None, [tables.runs_line(runs, warmup), tables.groups_line(rows)]))
    sections = [_problems(problems), "<section><h2>Summary</h2>",
                f"<p class=note>{_e(said)} “vs linear twin” is the program's mean query time "
                "against its linear twin's (keyscan's or nearscan's), round by round.</p>",
                table(tables.SUMMARY, rows)]
    if noise := tables.noise_note(rows):
        sections.append(f"<p class=note>{_e(noise)}</p>")
    if verdicts := verdict_lines(compared.verdicts):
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
              "Mean time per query, median and lowest–highest run, on a logarithmic axis."),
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
    notes = _Notes(note)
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
