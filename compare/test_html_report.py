"""The report page of --report (html_report.py), read back in a headless browser where one
is installed.

The built programs are looked up in the folder named by PLACE_BIN_DIR (default
build/release/bin).
"""

import os
import re
import shutil
import tempfile
import unittest
import unittest.mock
from pathlib import Path

from compare.testing import DATA, NAMES, look_at_page, run_compare


class ReportTest(unittest.TestCase):
    """The report folder, opened in headless Chromium as a person would open it."""

    def test_a_comparison_report(self):
        with tempfile.TemporaryDirectory() as folder:
            # Names and paths are outside input: the page shows them as text, never as markup.
            odd = os.path.join(folder, 'a <b>"&" folder')
            os.mkdir(odd)
            places = os.path.join(odd, "places.tsv")
            with open(DATA / "places.tsv", encoding="utf-8") as source, \
                    open(places, "w", encoding="utf-8") as f:
                f.write(next(source))
                for line in source:
                    f.write("<i>" + line.replace("\t", " & Co</i>\t", 1))
            target = os.path.join(folder, "report")
            for extra in ([], ["--places", places, "--force"]):  # the second replaces the first
                done = run_compare("--runs", "1", "--warmup", "0", "--report", target, *extra)
                self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
                self.assertEqual(sorted(os.listdir(folder)),
                                 sorted(["report", os.path.basename(odd)]))

            seen = look_at_page(self, target)
            for shown in seen["tables"][:2]:  # any library programs' rows come after the five
                self.assertEqual([row[0].rstrip(" *") for row in shown][:5], NAMES)
            self.assertEqual(seen["markup"], 0)
            self.assertIn(odd, seen["text"])  # the second report, in place of the first
            # The run said as the printed table says it, with two verdict lines per kind: who
            # leads, and the fastest of our own against the others.
            self.assertIn("1 counted run of each program after 0 warm-up runs; the figures "
                          "are that run's.", seen["text"])
            self.assertIn("vs linear scan", seen["text"])
            page = Path(target, "index.html").read_text("utf-8")
            verdicts = re.search(r"<ul class=verdicts>(.*?)</ul>", page)
            self.assertEqual(len(re.findall("<li>", verdicts[1])), 4, page)
            self.assertIn("Command", seen["text"])
            if shutil.which("gnuplot"):
                shown = sorted(image["src"] for image in seen["images"])
                self.assertEqual(shown, ["latency.png", "probes-1.png", "query_time.png",
                                         "search-1.png", "search-2.png"])
                self.assertRegex(seen["text"], r"answered by <i>[^<]+ & Co</i>")
            else:
                self.assertIn("the plots are missing", seen["text"])

    def test_force_replaces_only_what_a_report_wrote(self):
        with tempfile.TemporaryDirectory() as folder:
            target = os.path.join(folder, "report")
            done = run_compare("--runs", "1", "--warmup", "0", "--no-library", "--report",
                               target)
            self.assertEqual(done.returncode, 0, done.stderr)
            written = sorted(os.listdir(target))
            index = Path(target, "index.html").read_bytes()
            copied = os.path.join(folder, "copied")  # a report's page, copied beside notes
            os.mkdir(copied)
            Path(copied, "index.html").write_bytes(index)
            Path(copied, "notes.txt").write_text("mine")
            earlier = os.path.join(folder, "earlier")  # of a comparison that listed nothing
            os.mkdir(earlier)
            Path(earlier, "index.html").write_bytes(re.sub(
                rb'<meta name="report-files"[^>]*>', b"", index))
            for added, other in [("notes.txt", None), ("mine/", None), ("search-1.png/", None),
                                 (None, copied), (None, earlier)]:
                with self.subTest(added=added, other=other):
                    path = os.path.join(target, added.rstrip("/")) if added else None
                    if added and added.endswith("/"):  # a folder, even of a listed name
                        if os.path.isfile(path):
                            os.remove(path)
                        os.mkdir(path)
                    elif added:
                        Path(path).write_text("mine")
                    done = run_compare("--runs", "1", "--warmup", "0", "--report",
                                       other or target, "--force")
                    self.assertEqual(done.returncode, 2, done.stderr)
                    self.assertIn("it is not replaced, even with --force", done.stderr)
                    self.assertTrue(os.path.exists(path or os.path.join(other, "index.html")))
                    if path:
                        (os.rmdir if os.path.isdir(path) else os.remove)(path)
            self.assertTrue(os.path.exists(os.path.join(copied, "notes.txt")))
            # What the report listed, whatever of it is still there, goes; nothing else stays.
            os.remove(os.path.join(target, "latency.png"))
            done = run_compare("--runs", "1", "--warmup", "0", "--no-library", "--report",
                               target, "--force")
            self.assertEqual(done.returncode, 0, done.stderr)
            self.assertEqual(sorted(os.listdir(target)), written)
            self.assertEqual(sorted(os.listdir(folder)), ["copied", "earlier", "report"])


if __name__ == "__main__":
    unittest.main()
