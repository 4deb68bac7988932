"""Tests of the search pictures: the data behind them (the nodes nearsplit's descent examines,
in order, the split lines with their cells, keyhalving's probes) on small fixtures whose
answers are worked out by hand, agreement with the built programs on the sample, bad input as
one table, the checks of what gnuplot wrote, names and paths that a shell or gnuplot could run,
and the drawing itself where gnuplot is installed. No pixel is compared.

search_trace is looked up in the folder named by PLACE_BIN_DIR (default build/release/bin).
"""

import math
import os
import re
import subprocess
import sys
import tempfile
import threading
import unittest
import unittest.mock
from pathlib import Path

from pictures import gnuplot_draw, pictures
from pictures.testing import fake_gnuplot, full_disk, place_file

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent
SAMPLE = ROOT / "sample" / "places.tsv"
BIN_DIR = pictures.default_bin_dir()
NO_GNUPLOT = "gnuplot is not installed (Debian: gnuplot-nox): drawing skipped"


# The worked example of the k-d tree: R is the root (axis 0, x = 2), Q its left child (axis 1,
# y = 5) over P, T its right child (axis 1, y = 3) over S. Written out of order, since the
# build sorts the records.
WORKED = {"P": (0, 0), "Q": (1, 5), "R": (2, 2), "S": (3, -1), "T": (4, 3)}
WORKED_FILE_ORDER = ["T", "R", "P", "S", "Q"]


class Fixtures(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.addCleanup(self.folder.cleanup)
        self.dir = self.folder.name
        self.worked = place_file(self.dir, "worked.tsv",
                                 [(n, i + 1, *WORKED[n]) for i, n in enumerate(WORKED_FILE_ORDER)])


class SearchDataTest(Fixtures):
    def names(self, examined: list) -> str:
        by_point = {p: n for n, p in WORKED.items()}
        return "".join(by_point[(lon, lat)] for _, _, lon, lat in examined)

    def test_worked_example_nodes_in_examination_order(self):
        trace = pictures.trace_search(self.worked, ["3.5 0", "-0.5,4", "2.5 0.5"],
                                      bin_dir=BIN_DIR)
        # (query, nearsplit's order, its answer, near side first's order, its answer)
        for q, (order, answer, near_order, near_answer) in zip(trace["queries"], [
            ("RQPTS", "S", "RTS", "S"),  # the query right of R: nearsplit still goes left first
            ("RQP", "Q", "RQP", "Q"),    # left of R, near Q: both skip R's right subtree
            ("RQPTS", "R", "RTSQP", "R"),  # R and S tie: the first in pre-order wins
        ]):
            with self.subTest(query=q["query"]):
                for descent, expected, name in [("nearsplit", order, answer),
                                                ("near_side_first", near_order, near_answer)]:
                    d = q[descent]
                    self.assertEqual(self.names(d["examined"]), expected, descent)
                    self.assertEqual(d["examined_count"], len(expected), descent)
                    self.assertEqual(d["answer"]["name"], name, descent)
                    self.assertAlmostEqual(d["answer"]["distance"], math.dist(
                        q["query"], WORKED[name]), places=12)
        # Node numbers are pre-order positions, depths count from the root.
        self.assertEqual([(i, depth) for i, depth, _, _ in
                          trace["queries"][0]["nearsplit"]["examined"]],
                         [(0, 0), (1, 1), (2, 2), (3, 1), (4, 2)])
        self.assertEqual((trace["places"], trace["height"]), (5, 3))
        self.assertEqual(sorted(map(tuple, trace["dots"])), sorted(WORKED.values()))

    def test_split_lines_across_their_cells_down_to_the_depth(self):
        # The leaves P and S split nothing and draw no line; a null side is unbounded.
        lines = [(0, 0, 0, 2, [None, None, None, None]),  # R: x = 2 across everything
                 (1, 1, 1, 5, [None, None, 2, None]),     # Q: y = 5 left of x = 2
                 (3, 1, 1, 3, [2, None, None, None])]     # T: y = 3 right of x = 2
        for depth, expected in [(1, lines[:1]), (2, lines), (6, lines)]:
            with self.subTest(depth=depth):
                trace = pictures.trace_search(self.worked, ["0 0"], bin_dir=BIN_DIR,
                                              depth=depth)
                self.assertEqual([(s["node"], s["depth"], s["axis"], s["at"], s["cell"])
                                  for s in trace["splits"]], expected)
        self.assertEqual(trace["extent"], [0, -1, 4, 5])

    def test_agrees_with_the_programs_on_the_sample(self):
        # Near Moscow, Paris and Tokyo, far outside the places, and on a place exactly.
        queries = [(37.6, 55.7), (2.35, 48.86), (139.7, 35.7), (-170.0, -80.0), (2.3488, 48.85341)]
        trace = pictures.trace_search(SAMPLE, queries, bin_dir=BIN_DIR)
        summary = pictures.trace_search(SAMPLE, queries, bin_dir=BIN_DIR, summary=True)
        run = subprocess.run([str(BIN_DIR / "nearsplit"), str(SAMPLE)], capture_output=True,
                             input="".join(f"{lon} {lat}\n" for lon, lat in queries).encode())
        self.assertEqual(run.returncode, 0, run.stderr)
        printed = [line for line in run.stdout.decode().splitlines() if line.startswith("(")]
        splits = {s["node"]: s for s in trace["splits"]}
        for q, s, line in zip(trace["queries"], summary["queries"], printed):
            with self.subTest(query=q["query"]):
                a = q["nearsplit"]["answer"]
                # The program's result line: "(lon,lat): name (lon,lat)".
                self.assertEqual(line.split(": ", 1)[1],
                                 f"{a['name']} ({a['lon']:.6f},{a['lat']:.6f})")
                near = q["near_side_first"]["answer"]
                self.assertEqual(near["distance"], a["distance"])
                for d in pictures.DESCENTS:
                    self.assertEqual(q[d]["examined_count"], len(q[d]["examined"]))
                    self.assertEqual(s[d]["examined_count"], q[d]["examined_count"])
                    self.assertEqual(q[d]["examined"][0][:2], [0, 0])  # the root first
                    # An examined node that draws a split line sits on that line.
                    for node, depth, lon, lat in q[d]["examined"]:
                        if node in splits:
                            self.assertEqual(splits[node]["depth"], depth)
                            self.assertEqual(splits[node]["at"], (lon, lat)[depth % 2])
        self.assertEqual(len(printed), len(queries))

    def test_a_sample_of_the_places_on_large_files(self):
        trace = pictures.trace_search(SAMPLE, ["2.35 48.86"], bin_dir=BIN_DIR, dots=100)
        self.assertEqual((len(trace["dots"]), trace["dots_of"], trace["places"]),
                         (100, 3356, 3356))
        self.assertIn("a sample of 100 of the 3,356 places",
                      gnuplot_draw.readable(pictures.search_script(trace, 0, "x.png")))

    def test_the_picture_shows_the_pruning(self):
        huge = place_file(self.dir, "huge.tsv",
                          [("A", 1, 3e13, 0), ("B", 2, -3e13, 1e13), ("C", 3, 1e13, -1e13)])
        # (places, query, the root's split as labelled, whether the map gets a zoomed inset)
        for places, query, root, inset in [
            (SAMPLE, "37.6 55.7", "root split: longitude 10.5167", True),  # symbols overlap
            (SAMPLE, "10 89.5", "root split: longitude 10.5167", True),  # circle past the pole
            (self.worked, "100 -80", "root split: longitude 2.0000", False),  # far: apart
            (huge, "1.1e13 -1e13", "root split: longitude 1e+13", True),  # drawn scaled
        ]:
            with self.subTest(places=os.path.basename(places), query=query):
                trace = pictures.trace_search(places, [query], bin_dir=BIN_DIR)
                script = gnuplot_draw.readable(pictures.search_script(trace, 0, "x.png"))
                q = trace["queries"][0]
                scale = pictures._drawn_scale(trace, q)
                distance = q["nearsplit"]["answer"]["distance"]
                self.assertIn(f"at planar distance {distance:.4g}°", script)
                # The final best distance as a circle around the query, in the map's units.
                circle = script.partition("$best << EOD\n")[2].partition("EOD")[0].split("\n")
                centre = [c / scale for c in q["query"]]
                radii = [math.dist(centre, map(float, p.split())) for p in circle if p]
                self.assertGreater(len(radii), 100)
                for r in radii:
                    self.assertAlmostEqual(r, distance / scale, delta=distance / scale * 1e-9)
                # The map holds the whole circle.
                (west, east), (south, north) = (
                    [float(v) for v in re.search(rf"set {axis}range \[(\S+):(\S+)\]",
                                                 script).groups()] for axis in "xy")
                xs, ys = zip(*(map(float, p.split()) for p in circle if p))
                self.assertTrue(west < min(xs) and max(xs) < east and south < min(ys)
                                and max(ys) < north)
                # The root's position is a tic label outside the map, not text across it.
                self.assertIn(f"x2tics out nomirror scale 0.5 textcolor rgb '#b03060' font "
                              f"',10' ('{root}' ", script)
                self.assertIn("'root split (level 1)'", script)
                self.assertEqual("'level 2'" in script,
                                 any(s["depth"] == 1 for s in trace["splits"]))
                self.assertEqual("zoomed" in script, inset)
                if inset:  # beside the map, right of its colour box: over none of the map
                    map_right = float(re.search(r"set rmargin at screen (\S+)", script)[1])
                    inset_left = float(re.search(r"set object 4 rectangle from screen ([^,]+),",
                                                 script)[1])
                    self.assertGreater(inset_left, map_right + 0.05)
                if places == SAMPLE:
                    # A map of the world: the view runs past a pole only for the circle, and
                    # the latitude tics stop at the poles.
                    self.assertEqual(north > 90, float(query.split()[1]) + distance > 90)
                    first, _, last = map(float, re.search(r"set ytics (\S+), (\S+), (\S+)",
                                                          script).groups())
                    self.assertTrue(-90 <= first and last <= 90, (first, last))
                    self.assertEqual("'beyond the pole'" in script, north > 90)


class ProbeDataTest(Fixtures):
    def test_probes_in_order_beside_the_scans(self):
        # Seven identifiers, sorted 10 20 ... 70 at positions 0..6, in another file order.
        ids = [40, 70, 10, 60, 20, 50, 30]
        places = place_file(self.dir, "ids.tsv", [(f"N{i}", i, 0, 0) for i in ids])
        trace = pictures.trace_probes(places, [60, 15, 70, 10, 75], bin_dir=BIN_DIR)
        self.assertEqual((trace["places"], trace["first_id"], trace["last_id"]), (7, 10, 70))
        # (probes as (position, identifier there), position, found, scan length)
        for q, (probes, position, found, scanned) in zip(trace["queries"], [
            ([(3, 40), (5, 60)], 5, True, 4),
            ([(3, 40), (1, 20), (0, 10)], 1, False, 7),
            ([(3, 40), (5, 60), (6, 70)], 6, True, 2),
            ([(3, 40), (1, 20), (0, 10)], 0, True, 3),
            ([(3, 40), (5, 60), (6, 70)], 7, False, 7),
        ]):
            with self.subTest(id=q["id"]):
                self.assertEqual([tuple(p) for p in q["keyhalving"]["probes"]], probes)
                self.assertEqual(q["position"], position)
                self.assertEqual(q["answer"] is not None, found)
                self.assertEqual((q["keylist"]["scanned"], q["keyscan"]["scanned"]),
                                 (scanned, scanned))
                if found:
                    self.assertEqual(q["answer"]["name"], f"N{q['id']}")

    def test_sample_identifier(self):
        trace = pictures.trace_probes(SAMPLE, ["2988507"], bin_dir=BIN_DIR)
        q = trace["queries"][0]
        self.assertEqual(q["answer"]["name"], "Paris")
        probes = q["keyhalving"]["probes"]
        self.assertLessEqual(len(probes), math.floor(math.log2(3356)) + 1)
        self.assertEqual(probes[-1], [q["position"], 2988507])


class BadInputTest(Fixtures):
    def run_pictures(self, args: list, env=None):
        out = os.path.join(self.dir, "out")
        done = subprocess.run([sys.executable, str(HERE / "pictures.py"), *args, "--bin-dir",
                               str(BIN_DIR), "--out-dir", out], capture_output=True, text=True,
                              env=env)
        written = sorted(os.listdir(out)) if os.path.isdir(out) else []
        return done, written

    def test_bad_input_table(self):
        empty = os.path.join(self.dir, "empty.tsv")
        open(empty, "w").close()
        header_only = place_file(self.dir, "header.tsv", [])
        one = place_file(self.dir, "one.tsv", [("Solo", 7, 1.5, 2.5)])
        not_places = os.path.join(self.dir, "not_places.tsv")
        with open(not_places, "w") as f:
            f.write("lon\tlat\n1\t2\n")
        w = self.worked
        gnuplot = pictures.have_gnuplot()
        # (arguments, status, what the message says; for status 0 the pictures written)
        for args, status, expected in [
            (["search", w, "--query", "100 -80"], 0, ["search-1.png", "search-1.svg"]),
            (["search", w, "--query", "-100,-80"], 0, ["search-1.png", "search-1.svg"]),
            (["search", one, "--query", "1.5 2.5"], 0, ["search-1.png", "search-1.svg"]),
            (["probes", one, "--id", "8"], 0, ["probes-1.png", "probes-1.svg"]),
            (["search", w, "--query", "abc"], 2, "a query is two numbers"),
            (["search", w, "--query", "1"], 2, "a query is two numbers"),
            (["search", w, "--query", "1 2 3"], 2, "a query is two numbers"),
            (["search", w, "--query", "nan 0"], 2, "a query is two numbers"),
            (["search", w, "--query", "1,inf"], 2, "a query is two numbers"),
            (["search", w, "--query", "1 2", "--query", ""], 2, "a query is two numbers"),
            (["search", empty, "--query", "1 2"], 2, "holds no places: nothing to draw"),
            (["search", header_only, "--query", "1 2"], 2, "holds no places: nothing to draw"),
            (["search", os.path.join(self.dir, "missing.tsv"), "--query", "1 2"], 2,
             "cannot read"),
            (["search", not_places, "--query", "1 2"], 2, "not the place-file header"),
            (["search", w, "--query", "1 2", "--depth", "0"], 2, "depth"),
            (["search", w, "--query", "1 2", "--depth", "-1"], 2, "depth"),
            (["search", w, "--query", "1 2", "--depth", "two"], 2, "depth"),
            (["search", w, "--query", "1 2", "--dots", "0"], 2, "--dots"),
            (["probes", w, "--id", "x"], 2, "an identifier is a whole number"),
            (["probes", w, "--id", "99999999999999999999"], 2, "an identifier is a whole number"),
            (["probes", header_only, "--id", "1"], 2, "holds no places: nothing to draw"),
            # A stem names files in --out-dir, never a way out of it.
            (["search", w, "--query", "1 2", "--stem", "../../x"], 2, "a stem is"),
            (["probes", w, "--id", "1", "--stem", "sub/x"], 2, "a stem is"),
            (["probes", w, "--id", "1", "--stem", ".."], 2, "a stem is"),
            (["probes", w, "--id", "1", "--stem", "."], 2, "a stem is"),
            (["probes", w, "--id", "1", "--stem", ""], 2, "a stem is"),
        ]:
            with self.subTest(args=args[2:]):
                if status == 0 and not gnuplot:
                    self.skipTest(NO_GNUPLOT)
                done, written = self.run_pictures(args)
                self.assertNotIn("Traceback", done.stderr)
                self.assertEqual(done.returncode, status, done.stderr)
                if status == 0:
                    self.assertEqual(written, expected)
                else:
                    self.assertIn(expected, done.stderr)
                    self.assertEqual(written, [])
                for name in written:
                    os.remove(os.path.join(self.dir, "out", name))

    def test_a_place_file_given_as_a_pipe(self):
        # As a shell's <(cat places.tsv) gives it: /dev/fd/N, open in pictures.py only.
        if not pictures.have_gnuplot():
            self.skipTest(NO_GNUPLOT)
        worked = Path(self.worked).read_bytes()
        for content, args, status, said in [
            (worked, ["search", "--query", "1 2"], 0, "search-1.png"),
            (worked, ["probes", "--id", "1"], 0, "probes-1.png"),
            (b"lon\tlat\n1\t2\n", ["search", "--query", "1 2"], 2,
             "cannot read /dev/fd/{}: its first line is not the place-file header"),
        ]:
            with self.subTest(args=args, status=status):
                read, write = os.pipe()
                feeder = threading.Thread(target=lambda: (os.write(write, content),
                                                          os.close(write)))
                feeder.start()
                out = os.path.join(self.dir, "out")
                try:
                    done = subprocess.run(
                        [sys.executable, str(HERE / "pictures.py"), args[0], f"/dev/fd/{read}",
                         *args[1:], "--bin-dir", str(BIN_DIR), "--out-dir", out,
                         "--format", "png"], capture_output=True, text=True, pass_fds=(read,))
                finally:
                    feeder.join()
                    os.close(read)
                self.assertEqual(done.returncode, status, done.stderr)
                if status == 0:
                    self.assertEqual(os.listdir(out), [said])
                    os.remove(os.path.join(out, said))
                else:
                    self.assertIn(said.format(read), done.stderr)

    def test_the_view_grows_to_hold_a_query_outside_the_places(self):
        trace = pictures.trace_search(self.worked, ["100 -80"], bin_dir=BIN_DIR)
        west, south, east, north = pictures._Layout(
            pictures._search_view(trace, trace["queries"][0])).view
        self.assertTrue(west < 0 and south < -80 and east > 100 and north > 5)

    def test_one_place_says_there_is_no_split_line(self):
        one = place_file(self.dir, "one.tsv", [("Solo", 7, 1.5, 2.5)])
        trace = pictures.trace_search(one, ["1.5 2.5"], bin_dir=BIN_DIR)
        self.assertEqual(trace["splits"], [])
        self.assertIn("no split line to draw",
                      gnuplot_draw.readable(pictures.search_script(trace, 0, "x.png")))

    def test_a_failing_gnuplot_leaves_no_picture(self):
        fake = os.path.join(self.dir, "bin")
        os.mkdir(fake)
        with open(os.path.join(fake, "gnuplot"), "w") as f:
            f.write("#!/bin/sh\ncat >/dev/null\necho 'gnuplot: cannot draw' >&2\nexit 1\n")
        os.chmod(os.path.join(fake, "gnuplot"), 0o755)
        env = dict(os.environ, PATH=fake + os.pathsep + os.environ.get("PATH", ""))
        done, written = self.run_pictures(["search", self.worked, "--query", "1 2"], env)
        self.assertNotIn("Traceback", done.stderr)
        self.assertEqual(done.returncode, 1)
        self.assertIn("gnuplot failed to draw", done.stderr)
        self.assertEqual(written, [])

    def test_help_that_cannot_be_written_is_a_failure(self):
        for args in (["--help"], ["search", "--help"], ["probes", "-h"]):
            with self.subTest(args=args), open("/dev/full", "w") as full:
                done = subprocess.run([sys.executable, str(HERE / "pictures.py"), *args],
                                      stdout=full, stderr=subprocess.PIPE, text=True)
                self.assertEqual(done.returncode, 1, done.stderr)
                self.assertIn("cannot write to standard output", done.stderr)
                self.assertNotIn("Traceback", done.stderr)


@unittest.skipUnless(pictures.have_gnuplot(), NO_GNUPLOT)
class DrawingTest(Fixtures):
    def test_search_and_probe_pictures_in_both_formats(self):
        out = os.path.join(self.dir, "out")
        shown = pictures.search_pictures(self.worked, ["3.5 0", "-0.5 4"], out, bin_dir=BIN_DIR)
        self.assertEqual([(s["answer"], s["nearsplit_examined"], s["near_side_first_examined"],
                           s["records"]) for s in shown], [("S", 5, 3, 5), ("Q", 3, 3, 5)])
        probed = pictures.probe_pictures(self.worked, [3, 42], out, bin_dir=BIN_DIR,
                                         formats=["png"])
        self.assertEqual([(p["found"], p["keyscan_scanned"]) for p in probed],
                         [(True, 3), (False, 5)])
        self.assertEqual(sorted(os.listdir(out)), [
            "probes-1.png", "probes-2.png",
            "search-1.png", "search-1.svg", "search-2.png", "search-2.svg"])
        for name in os.listdir(out):
            data = Path(out, name).read_bytes()
            if name.endswith(".png"):
                self.assertTrue(data.startswith(b"\x89PNG\r\n\x1a\n"), name)
            else:
                self.assertIn(b"<svg", data[:2000], name)
        for s in shown:
            self.assertEqual(os.stat(s["files"][0]).st_mode & 0o777, 0o666 & ~current_umask())


class GnuplotDrawTest(unittest.TestCase):
    """The checks that draw() makes of what gnuplot wrote, with a stand-in gnuplot."""

    PNG = b"\x89PNG\r\n\x1a\n" + b"\x00" * 40 + b"\x00\x00\x00\x00IEND\xaeB`\x82"
    SVG = b"<?xml version='1.0'?>\n<svg>\n<g></g>\n</svg>\n\n"

    def test_only_a_whole_picture_takes_its_name(self):
        # (image, what gnuplot prints, its status, the message; "" for a picture drawn)
        for image, output, status, expected in [
            ("p.png", self.PNG, 0, ""),
            ("p.svg", self.SVG, 0, ""),
            ("p.png", self.PNG, 1, "fake gnuplot"),
            ("p.png", b"", 0, "gnuplot wrote nothing"),
            ("p.png", self.PNG[:-12], 0, "the PNG has no end chunk"),  # cut short: a full disk
            ("p.png", self.PNG[:30], 0, "the PNG has no end chunk"),
            ("p.png", self.SVG, 0, "something other than a PNG"),
            ("p.svg", self.SVG[:-10], 0, "the SVG has no closing tag"),
        ]:
            with self.subTest(image=image, output=output[-12:], status=status), \
                    tempfile.TemporaryDirectory() as folder:
                out = os.path.join(folder, "out")
                os.mkdir(out)
                target = os.path.join(out, image)
                with open(target, "wb") as f:
                    f.write(b"the earlier picture")
                env = fake_gnuplot(folder, output, status)
                with unittest.mock.patch.dict(os.environ, env):
                    if expected:
                        with self.assertRaisesRegex(gnuplot_draw.DrawError, expected):
                            gnuplot_draw.draw("plot x\n", target)
                        kept = b"the earlier picture"
                    else:
                        gnuplot_draw.draw("plot x\n", target)
                        kept = output
                        self.assertEqual(os.stat(target).st_mode & 0o777,
                                         0o666 & ~current_umask())
                self.assertEqual(os.listdir(out), [image])  # no temporary file left
                self.assertEqual(Path(target).read_bytes(), kept)

    @unittest.skipUnless(pictures.have_gnuplot(), NO_GNUPLOT)
    def test_text_reaches_gnuplot_as_it_stands(self):
        # (text, what gnuplot holds): substitution of neither backquotes nor macros, quotes and
        # backslashes as they are, what cannot stand in a line of a script replaced.
        for value, expected in [
            ("Evil `touch made`", None), ("Sana`a", None), ("`", None), ("$(touch made)", None),
            ("@m", None), ("x @m y", None), ("'", None), ("''", None), ("'lead", None),
            ("it's `touch made`'", None),
            ('"`touch made`"', None), ("\\", None), ("ends in \\", None), ("#not a comment", None),
            ("a; print 'made'", None), ("東京 Zürich", None),
            ("two\nlines", "two\ufffdlines"), ("nul\0after", "nul\ufffdafter"),
            ("cr\r\ttab", "cr\ufffd\ufffdtab"), ("bad \udcff byte", "bad \ufffd byte"),
        ]:
            with self.subTest(value=value), tempfile.TemporaryDirectory() as folder:
                script = f"m = 'touch made'\nt = {gnuplot_draw.text(value)}\nprint t\n"
                done = subprocess.run(["gnuplot"], input=script.encode(), capture_output=True,
                                      cwd=folder)
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertEqual(done.stderr.decode(), (expected or value) + "\n")
                self.assertEqual(os.listdir(folder), [])


# A name of each kind that a shell or gnuplot could take for a command, with how a picture
# shows it (SVG escapes < and &); a name ends at a NUL, as the programs print it.
HOSTILE_NAMES = [
    (b"Evil `touch made`", "Evil `touch made`"),
    (b"Sana`a", "Sana`a"),
    (b"$(touch made) and ${HOME}", "$(touch made) and ${HOME}"),
    (b"@m and @made", "@m and @made"),
    (b"it's `touch made`'", "it's `touch made`'"),
    (b'say "`touch made`"', 'say "`touch made`"'),
    (b"back\\slash\\", "back\\slash\\"),
    (b"a;b # c", "a;b # c"),
    (b"<b>&amp;</b>", "&lt;b>&amp;amp;&lt;/b>"),
    (b"carriage\rreturn", "carriage\ufffdreturn"),
    (b"bad \xff\xfe bytes", "bad \ufffd\ufffd bytes"),
    (b"Nul\x00`touch made`", "Nul"),
    ("Zürich 東京".encode(), "Zürich 東京"),
]


class HostileTextTest(Fixtures):
    """Names and paths that a shell or gnuplot could run: drawn as text, never run."""

    def run_in(self, folder: str, args: list):
        done = subprocess.run([sys.executable, str(HERE / "pictures.py"), *args, "--bin-dir",
                               str(BIN_DIR)], capture_output=True, cwd=folder)
        stderr = done.stderr.decode(errors="replace")
        self.assertNotIn("Traceback", stderr)
        self.assertEqual(done.returncode, 0, stderr)
        return done

    @unittest.skipUnless(pictures.have_gnuplot(), NO_GNUPLOT)
    def test_names_are_drawn_as_text(self):
        places = place_file(self.dir, "hostile.tsv", [(name, i + 1, i, -i) for i, (name, _)
                                                      in enumerate(HOSTILE_NAMES)])
        n = len(HOSTILE_NAMES)
        self.run_in(self.dir, ["search", places, "--out-dir", "out",
                               *(a for i in range(n) for a in ("--query", f"{i} {-i}"))])
        self.run_in(self.dir, ["probes", places, "--out-dir", "out", "--format", "svg",
                               *(a for i in range(n) for a in ("--id", str(i + 1)))])
        self.assertEqual(sorted(os.listdir(self.dir)), ["hostile.tsv", "out", "worked.tsv"])
        self.assertEqual(sorted(os.listdir(os.path.join(self.dir, "out"))), sorted(
            f"{stem}-{i + 1}.{f}" for i in range(n) for stem, f in
            [("search", "png"), ("search", "svg"), ("probes", "svg")]))
        for i, (name, shown) in enumerate(HOSTILE_NAMES):
            with self.subTest(name=name):
                search = Path(self.dir, "out", f"search-{i + 1}.svg").read_text("utf-8")
                self.assertIn(f"): {shown} (", search)
                probes = Path(self.dir, "out", f"probes-{i + 1}.svg").read_text("utf-8")
                self.assertIn(f"identifier {i + 1} ({shown}) found", probes)

    @unittest.skipUnless(pictures.have_gnuplot(), NO_GNUPLOT)
    def test_output_folders_are_paths_never_text_of_a_script(self):
        for out in ["o`touch made`", "`", "o$(touch made)", "o'q", 'o"q', "o\\", "o\nline",
                    "@m", os.fsdecode(b"o\xff")]:
            with self.subTest(out=out), tempfile.TemporaryDirectory() as folder:
                done = self.run_in(folder, ["probes", str(self.worked), "--id", "3",
                                            "--out-dir", out])
                self.assertEqual(os.listdir(folder), [out])
                self.assertEqual(sorted(os.listdir(os.path.join(folder, out))),
                                 ["probes-1.png", "probes-1.svg"])
                self.assertTrue(done.stdout.startswith(os.fsencode(os.path.join(out, "")))
                                or b"\\udcff" in done.stdout)

    @unittest.skipUnless(pictures.have_gnuplot(), NO_GNUPLOT)
    def test_far_and_huge_coordinates_are_drawn(self):
        huge = place_file(self.dir, "huge.tsv",
                          [("A", 1, 1e308, 1e308), ("B", 2, -1e308, -1e308), ("C", 3, 0, 0)])
        # (places, query, the picture's title, its axis)
        for places, query, title, axis in [
            (huge, "0 0", "C (0.0000, 0.0000), at planar distance 0°",
             "longitude (in units of 1e+308)"),
            (self.worked, "1e300 0", "at planar distance beyond a double's range",
             "longitude (in units of 1e+300)"),
            (self.worked, "1e13 -1e13", "Nearest place to (1e+13, -1e+13): S", "units of 1e+13"),
        ]:
            with self.subTest(places=os.path.basename(places), query=query):
                shown = pictures.search_pictures(places, [query], os.path.join(self.dir, "out"),
                                                 bin_dir=BIN_DIR, formats=["svg"])
                picture = Path(shown[0]["files"][0]).read_text("utf-8")
                self.assertIn(title, picture)
                self.assertIn(axis, picture)
        self.assertEqual(pictures.distance_text(None), "beyond a double's range")

    @unittest.skipUnless(pictures.have_gnuplot(), NO_GNUPLOT)
    def test_a_full_disk_leaves_no_picture(self):
        with full_disk(self, self.dir) as full:
            for picture in ("png", "svg"):
                with self.subTest(picture=picture):
                    done = subprocess.run([sys.executable, str(HERE / "pictures.py"), "search",
                                           str(self.worked), "--query", "1 2", "--bin-dir",
                                           str(BIN_DIR), "--out-dir", full, "--format", picture],
                                          capture_output=True, text=True)
                    self.assertEqual(os.listdir(full), [])
                    self.assertEqual(done.returncode, 1, done.stderr)
                    self.assertIn("gnuplot failed to draw", done.stderr)
                    self.assertNotIn("Traceback", done.stderr)


def current_umask() -> int:
    mask = os.umask(0)
    os.umask(mask)
    return mask


if __name__ == "__main__":
    unittest.main()
