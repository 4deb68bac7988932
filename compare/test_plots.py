"""Tests of the comparison's plots and the report's pictures as a user gets them: paths and
place names that a shell or gnuplot could run stay text, a query too far for a distance to be
a number is still drawn, and a plot that gnuplot cannot draw whole (gnuplot failing, a full
disk) leaves nothing behind and fails the run.

The built programs are looked up in the folder named by PLACE_BIN_DIR (default
build/release/bin).
"""

import os
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))

import plots  # noqa: E402  (puts the pictures' folder on the path, for its test helpers)
from test_pictures import fake_gnuplot, full_disk, place_file  # noqa: E402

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
                self.assertIn("at distance beyond a double&#x27;s range", page)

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


if __name__ == "__main__":
    unittest.main()
