"""What the comparison's tests share: the build's programs and folders, the runs of
compare.py and the reading of its tables, stand-ins for the programs, and the reading of
pictures and pages."""

import html
import json
import os
import shutil
import subprocess
import sys
import signal
import tempfile
import time
import unittest
import uuid
import zlib
from pathlib import Path

from compare import agreement, measure, place_data, programs
from compare.runner import run_program
from pictures.testing import running  # noqa: F401 (the tests take it from here)


HERE = Path(__file__).resolve().parent


DATA = HERE / "testdata"


# Absolute, so that a test may run the comparison from another working folder.
BIN_DIR = Path(os.environ.get("PLACE_BIN_DIR",
                              HERE.parent / "build" / "release" / "bin")).absolute()


LISTED = programs.select()


ALL_PROGRAMS = LISTED.programs


NAMES = FIVE = LISTED.names("own")


LIBRARY_NAMES = LISTED.names("library")


ADDED_NAMES = LISTED.names("added")


TWINS = LISTED.twins


HELPER = str(BIN_DIR / "answer_places")


PROGRAM = {program.name: program for program in ALL_PROGRAMS}


# The library programs of this build, each where its library was found; in the tables they
# come after the five, marked.
LIBRARY_BUILT = [name for name in LIBRARY_NAMES if os.access(BIN_DIR / name, os.X_OK)]


LIBRARY_ROWS = [f"{name} (library)" for name in LIBRARY_BUILT]


# The strategies added in one file run beside the others wherever they were built.
ADDED_BUILT = [name for name in ADDED_NAMES if os.access(BIN_DIR / name, os.X_OK)]


ID_NAMES = [p.name for p in ALL_PROGRAMS if p.kind == "id"]


def measured(kinds: dict, disagreeing=()) -> measure.Measurement:
    """A measurement of the programs in `kinds` (name -> the mean µs per lookup of each round,
    or a failure's text), each agreeing but those named in `disagreeing`, with nothing else in
    their runs that the verdicts look at."""
    contenders = []
    for name, means in kinds.items():
        failed = isinstance(means, str)
        runs = [] if failed else [{"round": k, "queries": 10, "mean_query_us": mean,
                                   "total_query_us": 10 * mean, "reading_ms": 1,
                                   "building_ms": 1, "peak_kib": 4096}
                                  for k, mean in enumerate(means, 1)]
        contenders.append(measure.Contender(
            PROGRAM[name], "current", name, runs=runs, failure=means if failed else None,
            agree="failed" if failed else "no" if name in disagreeing else "yes"))
    return measure.Measurement(contenders, [], 10, {"id": 10, "coord": 10}, twins=TWINS)


def helper_answers(records: list, ids: bytes = b"", coords: bytes = b"", checked=()) -> tuple:
    """(queries, place answers) that answer_places gives for a place file of `records` (as
    place_file takes them) and the query files `ids` and `coords`, with the places that the
    checks of `checked` ((program, answers, linear twin's answers or None) each) look up."""
    with tempfile.TemporaryDirectory() as folder:
        paths = [os.path.join(folder, name) for name in ("places.tsv", "ids.txt", "coords.txt")]
        place_file(paths[0], records)
        for path, text in zip(paths[1:], (ids, coords)):
            with open(path, "wb") as f:
                f.write(text)
        queries = place_data.read_queries(HELPER, *paths[1:], folder)
        wanted = {}
        for program, answers, twin in checked:
            agreement.wanted_places(PROGRAM[program], answers, twin, wanted)
        return queries, place_data.read_answers(HELPER, *paths, queries, wanted, folder)


# Answer lines of the comparison's test data, for the stand-ins to change.
TOKYO = "1850147: 東京 139.691710 35.689500"


TWIN_A, TWIN_B = "400: Twin A 30.000000 30.000000", "400: Twin B 31.000000 31.000000"


EAST = "(0.000000,0.000000): East (1.000000,0.000000)"


WEST = "(0.000000,0.000000): West (-1.000000,0.000000)"


SAO = "(-46.600000,-23.500000): São Paulo (-46.636110,-23.547500)"


STANDIN = """#!{python}
# Runs {real} and changes what it prints, as the test that wrote it asks.
import os, re, subprocess, sys, time
swaps, later_swaps, factors, action = {swaps!r}, {later_swaps!r}, {factors!r}, {action!r}
state = {state!r}
run = int(open(state).read()) if os.path.exists(state) else 0
with open(state, "w") as f:
    f.write(str(run + 1))
if action == "sleep":
    with open(state + ".pid", "w") as f:
        f.write(str(os.getpid()))
    time.sleep(60)
if action == "crash":
    os.kill(os.getpid(), 11)
given = None
if action == "skip_blank":
    given = b"".join(line for line in sys.stdin.buffer if line.strip())
done = subprocess.run([{real!r}, *sys.argv[1:]], input=given, stdout=subprocess.PIPE)
lines = done.stdout.decode().split("\\n")
lines = [(later_swaps if run else swaps).get(line, line) for line in lines]
if factors:  # fixed timing figures, times the factor of this run
    k = factors[run % len(factors)]
    fixed = {{"Reading records": f"{{10 * k}}ms", "Building index": f"{{5 * k}}ms",
             "Query time": f"{{10 * k}}us"}}
    lines = [line.split(": ")[0] + ": " + fixed[line.split(": ")[0]]
             if line.split(": ")[0] in fixed else line for line in lines]
    answered = sum(line.startswith("Query time") for line in lines)
    lines = [f"Total query runtime: {{10 * k * answered}}us"
             if line.startswith("Total query runtime") else line for line in lines]
sys.stdout.write("\\n".join(lines))
sys.exit(done.returncode)
"""


def standin(folder: str, name: str, real: str = None, swaps=None, later_swaps=None,
            factors=None, action=None) -> str:
    """Writes a stand-in for `name` into `folder`, running the built `real` (default: the
    program itself); returns its path."""
    path = os.path.join(folder, name)
    with open(path, "w", encoding="utf-8") as f:
        f.write(STANDIN.format(python=sys.executable, real=str(BIN_DIR / (real or name)),
                               swaps=swaps or {}, later_swaps=later_swaps or swaps or {},
                               factors=factors, action=action, state=path + ".runs"))
    os.chmod(path, 0o755)
    return path


BYTE_SWAP = """#!{python}
# Runs {real} and replaces bytes of what it prints, which may be no UTF-8.
import subprocess, sys
done = subprocess.run([{real!r}, *sys.argv[1:]], stdout=subprocess.PIPE)
sys.stdout.buffer.write(done.stdout.replace({old!r}, {new!r}))
sys.exit(done.returncode)
"""


def byte_swapper(folder: str, name: str, old: bytes, new: bytes) -> str:
    """Writes a stand-in for `name` into `folder` that prints `new` where the program prints
    `old`; returns its path."""
    path = os.path.join(folder, name)
    with open(path, "w", encoding="utf-8") as f:
        f.write(BYTE_SWAP.format(python=sys.executable, real=str(BIN_DIR / name), old=old,
                                 new=new))
    os.chmod(path, 0o755)
    return path


def place_file(path, records: list) -> None:
    """A place file of (name, identifier, lon, lat) records, each given as bytes."""
    header = (DATA / "places.tsv").read_bytes().split(b"\n", 1)[0] + b"\n"
    with open(path, "wb") as f:
        f.write(header + b"".join(b"%s\t\tnode\t%s\tplace\ttown\t%s\t%s\t\n" % r
                                  for r in records))


def run_compare(*extra, env=None, **kwargs):
    return subprocess.run(
        [sys.executable, str(HERE / "compare.py"), "--bin-dir", str(BIN_DIR), "--places",
         str(DATA / "places.tsv"), "--id-queries", str(DATA / "id_queries.txt"),
         "--coord-queries", str(DATA / "coord_queries.txt"), *extra],
        stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=env, **kwargs)


def table_rows(text: str, first_heading: str = "program") -> dict:
    """The rows of the first table in `text` whose first heading is `first_heading`, by
    program, as lists of cells."""
    rows, inside = {}, False
    for line in text.splitlines():
        cells = [c.strip() for c in line.split("|")[1:-1]]
        if cells and cells[0] == first_heading and not rows:
            inside = True
        elif inside and cells and not cells[0].startswith("-"):
            rows[cells[0]] = cells
        elif inside and not cells and rows:
            break
    return rows


def row_of(rows: dict, name: str) -> list:
    """The row of `name` whether or not a slow moment of the machine marked it as noisy."""
    return rows[name] if name in rows else rows[name + " *"]


def find_chromium():
    """The Chromium to check reports with: $CHROMIUM, or chromium on the PATH; None if neither."""
    return os.environ.get("CHROMIUM") or shutil.which("chromium") or \
        shutil.which("chromium-browser")


# Put into a copy of a report's page, first in its head so that it sees every error: on load it
# writes what a person would see into the page, where --dump-dom shows it.
FINDINGS_SCRIPT = """<script>
var seen = {errors: []};
window.addEventListener("error", function (e) {
  seen.errors.push(e.message || (e.target && (e.target.src || e.target.href)) || "error");
}, true);
window.addEventListener("load", function () {
  var all = function (selector) { return Array.prototype.slice.call(
    document.querySelectorAll(selector)); };
  seen.images = all("img").map(function (i) {
    return {src: i.getAttribute("src"), width: i.naturalWidth}; });
  seen.tables = all("table").map(function (t) {
    return Array.prototype.map.call(t.tBodies[0].rows, function (r) {
      return Array.prototype.map.call(r.cells, function (c) { return c.textContent; }); });
  });
  seen.outside = all("[src], [href]").map(function (e) {
    return e.getAttribute("src") || e.getAttribute("href"); }).filter(function (u) {
    return /^[a-z][a-z0-9+.-]*:|^\\/\\//i.test(u); });
  seen.markup = all("main i, main b").length;
  seen.text = document.querySelector("main").innerText;
  var out = document.createElement("pre");
  out.id = "findings";
  out.textContent = JSON.stringify(seen);
  document.body.appendChild(out);
});
</script>"""


def chromium_command(chromium: str, profile: str) -> list:
    command = [chromium, "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
               "--disable-background-networking", "--disable-component-update",
               "--disable-sync", "--hide-scrollbars", f"--user-data-dir={profile}"]
    if hasattr(os, "geteuid") and os.geteuid() == 0:
        command.append("--no-sandbox")  # Chromium's sandbox refuses to run as root
    return command


def png_pixels(path: str) -> tuple:
    """(width, height, rows of pixel bytes, bytes per pixel) of an 8-bit RGB or RGBA PNG."""
    with open(path, "rb") as f:
        data = f.read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    pos, idat = 8, b""
    while pos < len(data):
        length = int.from_bytes(data[pos:pos + 4], "big")
        kind, body = data[pos + 4:pos + 8], data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height = int.from_bytes(body[:4], "big"), int.from_bytes(body[4:8], "big")
            depth, colour = body[8], body[9]
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    assert depth == 8 and colour in (2, 6), (depth, colour)
    bpp = 3 if colour == 2 else 4
    raw, stride, rows, previous = zlib.decompress(idat), width * bpp, [], bytearray(width * bpp)
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) *
                                                          (stride + 1)])
        for i in range(stride):
            left = line[i - bpp] if i >= bpp else 0
            up, corner = previous[i], previous[i - bpp] if i >= bpp else 0
            if kind == 1:
                line[i] = (line[i] + left) & 255
            elif kind == 2:
                line[i] = (line[i] + up) & 255
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 255
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                line[i] = (line[i] + (left if pa <= pb and pa <= pc else up if pb <= pc
                                      else corner)) & 255
        rows.append(bytes(line))
        previous = line
    return width, height, rows, bpp


GIVEN_SCRIPT = """#!/bin/sh
# A program given with --add that speaks the protocol wrongly.
{body}
"""


def given_script(folder: str, name: str, body: str) -> str:
    """Writes the shell program `body` (its place file "$1", its queries on standard input)
    into `folder` as `name`; returns its path."""
    path = os.path.join(folder, name)
    Path(path).write_text(GIVEN_SCRIPT.format(body=body), encoding="utf-8")
    os.chmod(path, 0o755)
    return path


def unstartable(folder: str) -> str:
    """An executable file in `folder` that is no program the system can start."""
    path = os.path.join(folder, "g")
    Path(path).write_text("not a program\n", encoding="utf-8")
    os.chmod(path, 0o755)
    return path


def look_at_page(test: unittest.TestCase, folder: str) -> dict:
    """What the browser shows of folder/index.html to `test`, checked for errors, broken images,
    anything loaded from elsewhere and a blank screen; skips the test without Chromium."""
    chromium = find_chromium()
    if not chromium:
        test.skipTest("Chromium is not installed (Debian: chromium): the report is not "
                      "checked in a browser")
    with open(os.path.join(folder, "index.html"), encoding="utf-8") as f:
        page = f.read()
    checked = os.path.join(folder, "checked.html")
    with open(checked, "w", encoding="utf-8") as f:
        f.write(page.replace("<head>", "<head>" + FINDINGS_SCRIPT, 1))
    with tempfile.TemporaryDirectory() as profile:
        done = subprocess.run(
            chromium_command(chromium, profile) + ["--virtual-time-budget=10000",
                                                   "--dump-dom", Path(checked).as_uri()],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=120)
    os.remove(checked)
    if done.returncode != 0 and "No usable sandbox" in done.stderr:
        test.skipTest("Chromium cannot start its sandbox on this machine: the report is "
                      "not checked in a browser")
    test.assertEqual(done.returncode, 0, done.stderr)
    found = done.stdout.partition('<pre id="findings">')[2].partition("</pre>")[0]
    test.assertTrue(found, "the page did not finish loading:\n" + done.stdout[-2000:])
    seen = json.loads(html.unescape(found))
    test.assertEqual(seen["errors"], [])
    test.assertEqual(seen["outside"], [])  # nothing comes from elsewhere
    for image in seen["images"]:
        test.assertGreater(image["width"], 0, f"{image['src']} is not shown")

    # A screenshot of a narrow window is not blank: the page has something to show there.
    shot = os.path.join(tempfile.mkdtemp(), "shot.png")
    try:
        with tempfile.TemporaryDirectory() as profile:
            subprocess.run(chromium_command(chromium, profile) + [
                "--window-size=420,700", f"--screenshot={shot}",
                Path(folder, "index.html").as_uri()], stdout=subprocess.DEVNULL,
                stderr=subprocess.DEVNULL, timeout=120, check=True)
        width, height, rows, bpp = png_pixels(shot)
    finally:
        shutil.rmtree(os.path.dirname(shot))
    background = rows[0][:bpp]
    inked = sum(row[i:i + bpp] != background for row in rows
                for i in range(0, len(row), bpp))
    test.assertGreater(inked / (width * height), 0.02)
    return seen


# Carried in the environment of what a process test starts, so that what outlives the test is
# found and killed.
MARK = "PLACE_PROCESS_TEST_MARK"


def marked(mark: str) -> list:
    """The live processes whose environment carries `mark`."""
    needle = f"{MARK}={mark}".encode()
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/environ", "rb") as f:
                if needle in f.read().split(b"\0"):
                    found.append(int(entry))
        except OSError:  # gone meanwhile, or another user's
            pass
    return found


class MarkedProcesses(unittest.TestCase):
    """Gives every test a mark of its own and, after it, kills what still carries the mark, so
    that a failing test leaves nothing running either."""

    def setUp(self):
        self.mark = uuid.uuid4().hex
        self.env = dict(os.environ, **{MARK: self.mark})
        self.addCleanup(self.kill_marked)

    def kill_marked(self):
        for pid in marked(self.mark):
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass

    def assertNothingLeftRunning(self):
        """A killed process may take a moment to go; one that still runs after 2 s was left."""
        deadline = time.monotonic() + 2
        while (left := marked(self.mark)) and time.monotonic() < deadline:
            time.sleep(0.02)
        self.assertEqual(left, [], "processes outlived their run")

    def end(self, child: subprocess.Popen):
        """Ends a child that a failing test left running, and closes its pipes."""
        if child.poll() is None:
            child.kill()
        child.communicate()

    def marked_run(self, *args, **kwargs):
        """run_program with the mark in the environment of what it starts."""
        before = os.environ.get(MARK)
        os.environ[MARK] = self.mark
        try:
            return run_program(*args, **kwargs)
        finally:
            if before is None:
                del os.environ[MARK]
            else:
                os.environ[MARK] = before
