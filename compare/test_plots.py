"""Tests of the comparison's plots and the report's pictures as a user gets them: paths and
place names that a shell or gnuplot could run stay text, a query too far for a distance to be
a number is still drawn, and a plot that gnuplot cannot draw whole (gnuplot failing, a full
disk) leaves nothing behind and fails the run. The plots' scripts draw points with ranges, not
bars, and plain numbers; the report page fits a wide and a narrow screen in Chromium.

The built programs are looked up in the folder named by PLACE_BIN_DIR (default
build/release/bin).
"""

import html
import json
import os
import re
import subprocess
import sys
import tempfile
import unittest
import unittest.mock
from pathlib import Path

from compare import plots, programs
from compare.testing import chromium_command, find_chromium
from pictures.testing import fake_gnuplot, full_disk, place_file

HERE = Path(__file__).resolve().parent


LISTED = programs.select()
ALL_PROGRAMS, LIBRARY_NAMES = LISTED.programs, LISTED.names("library")
BIN_DIR = Path(os.environ.get("PLACE_BIN_DIR", HERE.parent / "build" / "release" / "bin"))
NO_GNUPLOT = "gnuplot is not installed (Debian: gnuplot-nox): drawing skipped"


class PlotTest(unittest.TestCase):
    def setUp(self):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        self.dir = folder.name
        # Enough places that a scan takes a measurable time, and the bar plot is drawn.
        place_file(self.dir, "places.tsv", [(b"Evil `touch made` it's \xff", 1, 1, 2),
                                            (b"Sana`a $(touch made) @m", 2, 3, 4)]
                   + [(f"P{i}", i, i % 100, i // 100) for i in range(3, 5000)])
        Path(self.dir, "ids.txt").write_text("1\n2\n4999\n")
        # So far that every distance overflows: the report's pictures show this query.
        Path(self.dir, "coords.txt").write_text("1e300 0\n")
        self.inputs = ["places.tsv", "ids.txt", "coords.txt"]

    def compare(self, *extra, env=None):
        done = subprocess.run(
            [sys.executable, str(HERE / "compare.py"), "--bin-dir", str(BIN_DIR), "--places",
             "places.tsv", "--id-queries", "ids.txt", "--coord-queries", "coords.txt",
             "--runs", "1", "--warmup", "0", "--no-library", *extra],
            capture_output=True, cwd=self.dir, env=env)
        stderr = done.stderr.decode(errors="replace")
        self.assertNotIn("Traceback", stderr)
        return done.returncode, stderr

    @unittest.skipUnless(plots.have_gnuplot(), NO_GNUPLOT)
    def test_hostile_paths_and_names_are_never_run(self):
        folders = []
        for out in ["d`touch made`", "`", "d$(touch made)", "d'q\"", "d\\", "d\nline", "@m",
                    os.fsdecode(b"d\xff")]:
            with self.subTest(out=out):
                os.mkdir(os.path.join(self.dir, out))
                folders.append(out)
                status, stderr = self.compare("--plot", os.path.join(out, "p.png"),
                                              "--report", os.path.join(out, "report"))
                self.assertEqual(status, 0, stderr)
                self.assertEqual(sorted(os.listdir(self.dir)), sorted(self.inputs + folders))
                self.assertEqual(sorted(os.listdir(os.path.join(self.dir, out))),
                                 ["p.png", "p_latency.png", "report"])
                report = os.path.join(self.dir, out, "report")
                self.assertIn("search-1.png", os.listdir(report))
                self.assertIn("probes-1.png", os.listdir(report))
                page = Path(report, "index.html").read_text("utf-8")
                self.assertIn("at planar distance beyond a double&#x27;s range", page)

    def test_a_plot_not_drawn_whole_leaves_nothing(self):
        png = b"\x89PNG\r\n\x1a\n" + b"\x00" * 40 + b"\x00\x00\x00\x00IEND\xaeB`\x82"
        # (what the stand-in gnuplot prints, its status, the message)
        for output, status, expected in [(b"", 1, "fake gnuplot"),
                                         (png[:-12], 0, "the PNG has no end chunk"),
                                         (b"", 0, "gnuplot wrote nothing")]:
            with self.subTest(output=output[-12:], status=status):
                out = os.path.join(self.dir, f"plots{len(output)}-{status}")
                os.mkdir(out)
                code, stderr = self.compare("--plot", os.path.join(out, "p.png"),
                                            env=fake_gnuplot(self.dir, output, status))
                self.assertEqual(os.listdir(out), [])
                self.assertEqual(code, 1, stderr)
                self.assertIn("gnuplot failed to draw", stderr)
                self.assertIn(expected, stderr)
                self.assertNotIn("drawn to", stderr)

    @unittest.skipUnless(plots.have_gnuplot(), NO_GNUPLOT)
    def test_a_full_disk_leaves_no_plot(self):
        with full_disk(self, self.dir) as full:
            status, stderr = self.compare("--plot", os.path.join(full, "p.png"))
            self.assertEqual(os.listdir(full), [])
            self.assertEqual(status, 1, stderr)
            self.assertIn("gnuplot failed to draw", stderr)
            self.assertNotIn("drawn to", stderr)


def _row(program: str, kind: str, median, low, high, library=False, runs=3) -> dict:
    return {"program": program, "label": program + (" (library)" if library else ""),
            "kind": kind, "library": library, "runs": runs, "build": "current",
            "records": 1000, "mean_query_us": median, "mean_query_us_low": low,
            "mean_query_us_high": high}


class PlotScriptTest(unittest.TestCase):
    """What the plots ask gnuplot to draw, read from their scripts."""

    def script(self, draw, *args) -> str:
        with unittest.mock.patch.object(plots.gnuplot_draw, "draw") as fake:
            self.assertTrue(draw(*args))
        return plots.gnuplot_draw.readable(fake.call_args[0][0])

    def test_mean_times_are_points_with_ranges_coloured_by_kind(self):
        rows = [_row("keyscan", "id", 1240.0, 1100.0, 1300.0),
                _row("keyhalving", "id", 0.0767, 0.00005, 0.09),
                _row("nearscan", "coord", 20.2, 0.0, 29.0),
                _row("keyhash", "id", 1.5, 1.4, 1.6, library=True),
                _row("nearflann", "coord", 0.0, 0.0, 0.0, library=True)]
        script = self.script(plots.mean_time_plot, rows, "mean_query_us", "mean (µs)", "x.png")
        self.assertNotIn("boxes", script)
        self.assertIn("set logscale x", script)
        series = re.findall(r"with xerrorbars lw 2 pt (\d+) ps [\d.]+ lc rgb '(#\w+)'", script)
        # own identifier, own coordinate, library identifier; the library 0 is not drawn
        self.assertEqual(series, [("7", plots.KIND_COLOURS["id"]),
                                  ("7", plots.KIND_COLOURS["coord"]),
                                  ("6", plots.KIND_COLOURS["id"])])
        # The figures beside the rows, and every tic, as plain decimals.
        for shown in ["1,240 (1,100–1,300)", "0.0767 (0.0000500–0.0900)", "20.2 (0–29.0)",
                      "0 (0–0): not drawn"]:
            self.assertIn(f"'{shown}'", script)
        for quoted in re.findall(r"'([^']*)'", script.split("EOD")[-1]):
            if not quoted.startswith("#"):  # a colour
                self.assertNotRegex(quoted, r"\de[-+]?\d")
        tics = re.search(r"set xtics \((.*)\)", script)[1]
        self.assertIn("'0.0001' ", tics)
        self.assertIn("'1,000' ", tics)

    def test_plain_numbers(self):
        for value, shown in [(0.0767, "0.0767"), (1240, "1,240"), (123456, "123,000"),
                             (9.996, "10.0"), (1e-5, "0.0000100"), (20.2, "20.2"), (0, "0")]:
            with self.subTest(value=value):
                self.assertEqual(plots.plain_number(value), shown)

    def test_each_line_has_its_own_colour_and_dash(self):
        # Every listed program and three more, as an --add or a newly added strategy makes.
        names = [p.name for p in ALL_PROGRAMS] + ["mygrid", "mykeys", "another"]
        rows = [dict(_row(name, "id", 1.0 + i, 1.0, 2.0 + i, library=name in LIBRARY_NAMES),
                     building_ms=1.0, building_ms_low=1.0, building_ms_high=1.0)
                for i, name in enumerate(names)]
        for draw, args in ((plots.scaling_plot, (rows, names, "mean_query_us", "mean")),
                           (plots.latency_plot, ([dict(r, histogram={1: 2, 3: 1})
                                                  for r in rows],))):
            with self.subTest(draw=draw.__name__):
                script = self.script(draw, *args, "x.png")
                styles = re.findall(r"lc rgb '(#\w+)' dt (\S+)(?: pt (\d+))?", script)
                self.assertEqual(len(styles), len(names))
                # The first ten differ in colour and in dash; none looks like another.
                self.assertEqual(len({c for c, _, _ in styles[:10]}), 10)
                self.assertEqual(len({d for _, d, _ in styles[:10]}), 10)
                self.assertEqual(len({(c, d) for c, d, _ in styles}), len(names))
        # Filled points for the five, open ones for the library programs.
        script = self.script(plots.scaling_plot, rows, names, "mean_query_us", "mean", "x.png")
        points = re.findall(r"lc rgb '#\w+' dt \S+ pt (\d+)", script)
        self.assertEqual([int(p) % 2 for p in points],
                         [0 if name in LIBRARY_NAMES else 1 for name in names])
        self.assertNotIn("10^", script)


# Put into a copy of a report's page, shown in frames of each screen size: on load the page
# tells the frame around it how wide it is laid out and how far anything reaches sideways.
MEASURE_SCRIPT = """<script>
window.addEventListener("load", function () {
  var page = document.documentElement, cells = document.querySelectorAll("tbody > tr > *");
  var reach = 0, hidden = 0;
  Array.prototype.forEach.call(cells, function (c) {
    var box = c.getBoundingClientRect();
    reach = Math.max(reach, box.right);
    if (box.width === 0) hidden++;
  });
  parent.postMessage({size: location.hash.slice(1), scrollWidth: page.scrollWidth,
    clientWidth: page.clientWidth, cells: cells.length, reach: reach, hidden: hidden,
    boxes: Array.prototype.map.call(document.querySelectorAll(".scroll"), function (b) {
      return [b.scrollWidth, b.clientWidth]; })}, "*");
});
</script>"""

SCREENS = [(1280, 900), (1920, 1080), (420, 900)]


class ReportScreenTest(unittest.TestCase):
    """The report page of an A/B comparison, its widest, on a laptop's, a desktop's and a
    phone's screen."""

    @classmethod
    def setUpClass(cls):
        folder = tempfile.TemporaryDirectory()
        cls.addClassCleanup(folder.cleanup)
        cls.report = os.path.join(folder.name, "report")
        done = subprocess.run(
            [sys.executable, str(HERE / "compare.py"), "--bin-dir", str(BIN_DIR),
             "--baseline-bin-dir", str(BIN_DIR), "--runs", "2", "--warmup", "0",
             "--report", cls.report], capture_output=True, text=True, cwd=folder.name)
        assert done.returncode == 0, done.stderr

    def test_the_page_fits_every_screen(self):
        chromium = find_chromium()
        if not chromium:
            self.skipTest("Chromium is not installed (Debian: chromium): the report is not "
                          "checked in a browser")
        page = Path(self.report, "index.html").read_text("utf-8")
        Path(self.report, "measured.html").write_text(
            page.replace("<head>", "<head>" + MEASURE_SCRIPT, 1), "utf-8")
        frames = "".join(f'<iframe src="measured.html#{w}x{h}" width="{w}" height="{h}" '
                         'style="border: 0; display: block"></iframe>' for w, h in SCREENS)
        Path(self.report, "screens.html").write_text(
            "<!DOCTYPE html><html><body>" + frames + "<pre id=found></pre><script>"
            "var seen = [];"
            "window.addEventListener('message', function (e) { seen.push(e.data);"
            " document.getElementById('found').textContent = JSON.stringify(seen); });"
            "</script></body></html>", "utf-8")
        with tempfile.TemporaryDirectory() as profile:
            done = subprocess.run(
                chromium_command(chromium, profile) + [
                    "--virtual-time-budget=10000", "--dump-dom",
                    Path(self.report, "screens.html").as_uri()],
                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=120)
        self.assertEqual(done.returncode, 0, done.stderr)
        found = done.stdout.partition("<pre id=\"found\">")[2].partition("</pre>")[0]
        seen = {s["size"]: s for s in json.loads(html.unescape(found or "[]"))}
        self.assertEqual(sorted(seen), sorted(f"{w}x{h}" for w, h in SCREENS))
        for size, s in seen.items():
            with self.subTest(size=size):
                self.assertEqual(s["scrollWidth"], s["clientWidth"])  # no sideways scrolling
                self.assertEqual(s["clientWidth"], int(size.split("x")[0]))
                for scroll_width, client_width in s["boxes"]:  # nor inside a table's box
                    self.assertLessEqual(scroll_width, client_width)
                # Every figure of every table is laid out within the screen's width.
                self.assertGreater(s["cells"], 0)
                self.assertEqual(s["hidden"], 0)
                self.assertLessEqual(s["reach"], s["clientWidth"])

    def test_the_typical_search_is_the_one_of_the_median_count(self):
        page = Path(self.report, "index.html").read_text("utf-8")
        typical = re.search(r"median examined count of the run&#x27;s ([\d,]+) coordinate "
                            r"queries, ([\d,.]+)\).*?nearsplit examined ([\d,]+) nodes", page)
        self.assertIsNotNone(typical, page)
        self.assertEqual(typical[1], "300")  # an even count: the median is the lower middle
        self.assertEqual(typical[2], typical[3])


if __name__ == "__main__":
    unittest.main()
