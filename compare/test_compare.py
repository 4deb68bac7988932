"""Tests of the comparison: its reading of the programs' output, and its verdict on the built
programs and on stand-ins that answer one query differently.

The built programs are looked up in the folder named by PLACE_BIN_DIR (default
build/release/bin).
"""

import csv
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))

import compare  # noqa: E402
from program_output import OutputError, parse_run_output  # noqa: E402

DATA = HERE / "testdata"
BIN_DIR = Path(os.environ.get("PLACE_BIN_DIR", HERE.parent / "build" / "release" / "bin"))


class OutputParserTest(unittest.TestCase):
    def test_identifier_output(self):
        out = parse_run_output((DATA / "keyscan_output.txt").read_text("utf-8"), "id")
        self.assertEqual((out.reading_ms, out.building_ms), (0, 0))
        self.assertEqual(len(out.answers), len(out.query_us))
        answers = {a.query[0]: a for a in out.answers}
        for needle, name, lon, lat in [
            (100, "New York", "-74.005970", "40.714270"),
            (200, "São Paulo", "-46.636110", "-23.547500"),
            (300, "Foo (Bar)", "10.250000", "20.500000"),
            (500, "not found", "5.000000", "5.000000"),  # a place that is named so
            (600, "A: B", "-5.000000", "-5.000000"),
            (1850147, "東京", "139.691710", "35.689500"),
        ]:
            with self.subTest(needle=needle):
                self.assertEqual((answers[needle].name, answers[needle].lon,
                                  answers[needle].lat), (name, lon, lat))
        for needle in (999, -7, 0):
            self.assertFalse(answers[needle].found, needle)

    def test_coordinate_output(self):
        out = parse_run_output((DATA / "nearscan_output.txt").read_text("utf-8"), "coord")
        answers = {a.query: a for a in out.answers}
        for query, name, lon, lat in [
            (("-70.000000", "40.000000"), "New York", "-74.005970", "40.714270"),
            (("-46.600000", "-23.500000"), "São Paulo", "-46.636110", "-23.547500"),
            (("10.300000", "20.400000"), "Foo (Bar)", "10.250000", "20.500000"),
            (("140.000000", "36.000000"), "東京", "139.691710", "35.689500"),
        ]:
            with self.subTest(query=query):
                self.assertEqual((answers[query].name, answers[query].lon, answers[query].lat),
                                 (name, lon, lat))
        empty = parse_run_output("Reading records: 3ms\nBuilding index: 0ms\n"
                                 "(1.500000,-2.000000): not found\nQuery time: 0us\n"
                                 "Total query runtime: 0us\n", "coord")
        self.assertFalse(empty.answers[0].found)

    def test_timing_figures(self):
        out = parse_run_output("Reading records: 12ms\nBuilding index: 3ms\n1: x 0.000000 "
                               "0.000000\nQuery time: 7us\n2: not found\nQuery time: 5us\n"
                               "Total query runtime: 12us\n", "id")
        self.assertEqual((out.reading_ms, out.building_ms, out.query_us, out.total_us),
                         (12, 3, [7, 5], 12))
        # A total beyond 2^31 us wraps on the total line; the sum of the query times does not.
        wrapped = parse_run_output("Reading records: 0ms\nBuilding index: 0ms\n1: not found\n"
                                   "Query time: 2147483647us\n2: not found\nQuery time: 1us\n"
                                   "Total query runtime: -2147483648us\n", "id")
        self.assertEqual(wrapped.total_us, 2**31)

    def test_malformed_output_is_refused(self):
        head = "Reading records: 0ms\nBuilding index: 0ms\n"
        for text, where in [
            ("", "ends after line 0"),
            (head + "1: not found\nTotal query runtime: 0us\n", "line 4"),
            (head + "1: not found\nQuery time: 0us\n", "ends after line 4"),
            (head + "Total query runtime: 0us\nlater\n", "line 4"),
            (head + "1: not found\nQuery time: 4us\nTotal query runtime: 5us\n", "add up"),
            (head + "(1.000000,2.000000): x (1.000000,2.000000)\nQuery time: 0us\n"
             "Total query runtime: 0us\n", "line 3"),  # a coordinate answer from an id program
            (head + "Total query runtime: 0us", "line feed"),
        ]:
            with self.subTest(text=text), self.assertRaisesRegex(OutputError, where):
                parse_run_output(text, "id")


STANDIN = """#!{python}
# Runs {real} and swaps some of its result lines for others.
import subprocess, sys
done = subprocess.run([{real!r}, *sys.argv[1:]], stdout=subprocess.PIPE)
swaps = {swaps!r}
lines = done.stdout.decode().split("\\n")
sys.stdout.write("\\n".join(swaps.get(line, line) for line in lines))
sys.exit(done.returncode)
"""


class ComparisonTest(unittest.TestCase):
    def compare(self, *extra):
        done = subprocess.run(
            [sys.executable, str(HERE / "compare.py"), "--bin-dir", str(BIN_DIR), "--places",
             str(DATA / "places.tsv"), "--id-queries", str(DATA / "id_queries.txt"),
             "--coord-queries", str(DATA / "coord_queries.txt"), *extra],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        return done.returncode, done.stdout

    def standin(self, folder: str, name: str, real: str, swaps: dict) -> str:
        path = os.path.join(folder, name)
        with open(path, "w", encoding="utf-8") as f:
            f.write(STANDIN.format(python=sys.executable, real=str(BIN_DIR / real),
                                   swaps=swaps))
        os.chmod(path, 0o755)
        return f"{name}={path}"

    def test_the_built_programs_agree(self):
        status, table = self.compare()
        self.assertEqual(status, 0, table)
        rows = [line for line in table.splitlines() if line.startswith("| ") and
                "strategy" not in line]
        self.assertEqual([r.split("|")[1].strip() for r in rows],
                         ["keyscan", "keylist", "keyhalving", "nearscan", "nearsplit"])
        for row in rows:
            cells = [c.strip() for c in row.split("|")[1:-1]]
            self.assertEqual(cells[2], "10", row)  # records
            self.assertEqual(cells[-1], "yes", row)
            self.assertGreater(float(cells[-2]), 0, row)  # peak memory

    def test_stand_ins(self):
        tokyo = "1850147: 東京 139.691710 35.689500"
        twin_a, twin_b = "400: Twin A 30.000000 30.000000", "400: Twin B 31.000000 31.000000"
        east = "(0.000000,0.000000): East (1.000000,0.000000)"
        west = "(0.000000,0.000000): West (-1.000000,0.000000)"
        sao = "(-46.600000,-23.500000): São Paulo (-46.636110,-23.547500)"
        for name, real, swaps, status, shown in [
            ("keylist", "keyscan", {tokyo: "1850147: not found"}, 1,
             ["keylist disagrees on 1 of 11 queries", "query 1850147", tokyo]),
            ("keyhalving", "keyscan", {"999: not found": "999: New York -74.005970 40.714270"},
             1, ["keyhalving disagrees", "query 999", "finds what keyscan does not"]),
            # Two records carry 400: either line is right, but only for that identifier.
            ("keyhalving", "keyscan", {twin_a: twin_b}, 0, []),
            ("keyhalving", "keyscan", {"600: A: B -5.000000 -5.000000":
                                       "600: A: B -5.000000 -5.000001"}, 1, ["query 600"]),
            # East and West lie at the same distance from (0, 0).
            ("nearsplit", "nearscan", {east: west, west: east}, 0, []),
            ("nearsplit", "nearscan",
             {sao: "(-46.600000,-23.500000): Foo (Bar) (10.250000,20.500000)"}, 1,
             ["nearsplit disagrees on 1 of 8 queries", "query -46.6 -23.5", sao]),
            ("nearsplit", "nearscan",
             {sao: "(-46.600000,-23.500000): Atlantis (-46.636110,-23.547500)"}, 1,
             ["not in the place file"]),
            ("nearscan", "nearscan",
             {sao: "(-46.600000,-23.500000): not found"}, 1, ["finds no place"]),
        ]:
            with self.subTest(name=name, swaps=swaps), tempfile.TemporaryDirectory() as folder:
                status_seen, table = self.compare(
                    "--program", self.standin(folder, name, real, swaps))
                self.assertEqual(status_seen, status, table)
                for text in shown:
                    self.assertIn(text, table)

    def test_peak_memory_is_the_programs_own(self):
        ballast = b"x" * (256 << 20)  # far more than the program needs, held by its starter
        run = compare.run_program(str(BIN_DIR / "keyscan"), [str(DATA / "places.tsv")],
                                  str(DATA / "id_queries.txt"), str(BIN_DIR / "peak_memory"))
        self.assertEqual(run.status, 0)
        self.assertLess(run.peak_kib, 128 << 10)
        self.assertTrue(ballast)

    def test_a_failing_program_fails_the_comparison(self):
        status, table = self.compare("--program", "keylist=/bin/false")
        self.assertEqual(status, 1)
        self.assertIn("keylist ended with status 1", table)
        self.assertRegex(table, r"\| keylist .*\| failed")


class ScalingTest(unittest.TestCase):
    def test_series_of_generated_files(self):
        with tempfile.TemporaryDirectory() as folder:
            done = subprocess.run(
                [sys.executable, str(HERE / "compare.py"), "--bin-dir", str(BIN_DIR), "--scale",
                 "--sizes", "200,2000", "--queries", "50", "--out-dir", folder],
                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
            self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
            self.assertIn("[2/2] 2000 places", done.stderr)
            with open(os.path.join(folder, "scaling.csv"), encoding="utf-8") as f:
                rows = list(csv.DictReader(f))
            self.assertEqual([(r["records"], r["agree"]) for r in rows],
                             [("200", "yes")] * 5 + [("2000", "yes")] * 5)
            self.assertEqual({r["queries"] for r in rows}, {"50"})
            if shutil.which("gnuplot"):
                with open(os.path.join(folder, "query_time.png"), "rb") as image:
                    self.assertEqual(image.read(8), b"\x89PNG\r\n\x1a\n")


if __name__ == "__main__":
    unittest.main()
