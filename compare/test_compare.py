"""Tests of the comparison: its statistics, its reading of queries and of the programs'
output, and its verdict on the built programs and on stand-ins that answer differently, vary
their timing, hang or crash.

The built programs are looked up in the folder named by PLACE_BIN_DIR (default
build/release/bin).
"""

import csv
import html
import importlib.util
import json
import math
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest
import unittest.mock
import zlib
from pathlib import Path

from compare import (agreement, environment, measure, place_data, programs, rows as comparison_rows,
                     stats, tables)
from compare.program_output import OutputError, parse_answer, parse_run_output
from compare.runner import run_program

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


class OutputParserTest(unittest.TestCase):
    def test_identifier_output(self):
        out = parse_run_output((DATA / "keyscan_output.txt").read_text("utf-8"), "id")
        self.assertEqual((out.reading_ms, out.building_ms), (0, 0))
        self.assertEqual(len(out.results), len(out.query_us))
        answers = {a.query[0]: a for a in (parse_answer(r, "id") for r in out.results)}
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
        answers = {a.query: a for a in (parse_answer(r, "coord") for r in out.results)}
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
        self.assertFalse(parse_answer(empty.results[0], "coord").found)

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
            (head + "1: not found\nQuery time: \u0663us\nTotal query runtime: 3us\n", "line 4"),
        ]:
            with self.subTest(text=text), self.assertRaisesRegex(OutputError, where):
                parse_run_output(text, "id")


class StatisticsTest(unittest.TestCase):
    def test_summaries_percentiles_noise_and_ratios(self):
        for values, median, low, high in [
            ([5, 1, 3], 3, 1, 5),  # odd count: the middle run
            ([4, 1, 3, 10], 3.5, 1, 10),  # even count: halfway between the middle two
            ([7], 7, 7, 7),
            ([None, 2, 4], 3, 2, 4),  # a figure that a run lacks is left out
        ]:
            with self.subTest(values=values):
                s = stats.summarise(values)
                self.assertEqual((s.median, s.low, s.high), (median, low, high))
        self.assertIsNone(stats.summarise([None]))

        histogram = {0: 90, 1: 9, 40: 1}  # 100 lookups, 90 of them under a microsecond
        self.assertEqual(stats.latency(histogram), {"p50": 0, "p90": 0, "p99": 1, "max": 40})
        self.assertEqual([stats.microseconds_text(v) for v in (0, 1, 1234, None)],
                         ["<1", "1", "1,234", "-"])
        self.assertEqual(stats.percentile({3: 10}, 90), 3)  # 0.9 * 10 is rank 9, not 10
        self.assertEqual(stats.percentile({1: 9, 2: 1}, 90), 1)

        for values, resolution, noisy in [
            ([10, 11, 12], 0, False),  # spread 2, a quarter of 11 is 2.75
            ([10, 11, 14], 0, True),
            ([3, 4, 4], 1, False),  # one step of a millisecond clock
            ([0, 0, 2], 1, True),
            ([10] * 29 + [40], 0, False),  # one stall in thirty runs: a steady figure
            ([10] * 26 + [40] * 4, 0, True),  # more than the extreme tenth is slow
        ]:
            with self.subTest(values=values):
                self.assertEqual(stats.summarise(values).noisy(resolution), noisy)

        # Ratios are taken round by round; a zero denominator leaves its round out.
        ratio = stats.paired_ratio([10, 20, 30], [5, 5, 10])
        self.assertEqual((ratio.median, ratio.low, ratio.high), (3, 2, 4))
        self.assertEqual(stats.paired_ratio([1, 2], [0, 4]).median, 0.5)
        self.assertIsNone(stats.paired_ratio([1], [0]))
        # From ten rounds on, the most extreme tenth at each end leaves the range.
        stalled = stats.paired_ratio([1] * 9 + [50], [2] * 10)
        self.assertEqual((stalled.low, stalled.high), (0.5, 0.5))
        # One convention: N× faster or slower with the range, a range reaching 1 said so.
        for ratio, than, text, cell in [
            (ratio, "", "3.0× faster (2.0–4.0)", "3.0× faster (2.0–4.0)"),
            (stats.Ratio(0.25, 0.2, 0.5), "keyhash", "4.0× slower (2.0–5.0) than keyhash",
             "4.0× slower (2.0–5.0)"),
            # A bound that is not 1 never reads as 1.
            (stats.Ratio(1.4, 1.04, 2.5), "", "1.4× faster (1.04–2.5)", "1.4× faster (1.04–2.5)"),
            (stats.Ratio(1.003, 1.002, 1.004), "", "1.003× faster (1.002–1.004)",
             "1.003× faster (1.002–1.004)"),
            (stats.Ratio(13971, 13000, 14800), "", "14,000× faster (13,000–15,000)",
             "14,000× faster (13,000–15,000)"),
            (stats.Ratio(1.2, 0.5, 1.5), "keylist",
             "not distinguishable (2.0× slower to 1.5× faster) from keylist",
             "2.0× slower–1.5× faster"),
            (stats.Ratio(1.2, 0.96, 1.5), "g (given)",
             "not distinguishable (1.04× slower to 1.5× faster) from g (given)",
             "1.04× slower–1.5× faster"),
            (stats.Ratio(2, 2, 2), "", "2.0× faster", "2.0× faster"),  # a single round
            (stats.Ratio(1, 1, 1), "", "not distinguishable", "not distinguishable"),
        ]:
            with self.subTest(text=text):
                self.assertEqual(stats.speed_text(ratio, than), text)
                self.assertEqual(stats.speed_range(ratio), cell)
        self.assertEqual([stats.figure_text(v) for v in (0.0467, 19.91, 10744, 0, None)],
                         ["0.047", "19.9", "10,700", "0", "-"])
        self.assertEqual(stats.figure_text(61.113, like=19.91), "61.1")

    def test_noise_by_the_figures_own_resolution(self):
        """A mean per lookup is a whole-µs total over all the queries, known far below a
        microsecond; a millisecond reading moves by the clock's step."""
        keyscan = [{"round": k, "queries": 1000, "mean_query_us": 2.0, "reading_ms": 2,
                    "building_ms": 0, "total_query_us": 2000, "peak_kib": 4096}
                   for k in (1, 2, 3)]
        keyhash = [dict(run, mean_query_us=mean, reading_ms=reading,
                        total_query_us=round(mean * 1000)) for run, mean, reading in
                   zip(keyscan, (0.037, 0.047, 0.287), (2, 3, 3))]  # 7.8x apart below 1 µs
        programs = {p.name: p for p in ALL_PROGRAMS}
        contenders = [measure.Contender(programs[name], "current", name, runs=runs,
                                        agree="yes") for name, runs in
                      (("keyscan", keyscan), ("keyhash", keyhash))]
        rows = comparison_rows.summary_rows(measure.Measurement(
            contenders, [], 10, {"id": 1000, "coord": 0}, twins=TWINS))
        self.assertEqual([r["noisy"] for r in rows], [[], ["mean_query_us"]])
        cells = [[c.cell(rows[1]) for c in tables.SUMMARY if c.heading == heading][0]
                 for heading in ("µs/lookup", "read ms")]
        self.assertEqual(cells, ["0.047 (0.037–0.287)*", "3"])
        note = tables.noise_note(rows)
        self.assertIn("(µs/lookup of keyhash)", " ".join(note.split()))
        self.assertLessEqual(len(note.splitlines()), 2)


    def test_noise_note_names_programs_where_two_lines_hold_them(self):
        names = ["keyscan", "keylist", "keyhalving", "nearscan", "nearsplit", "keyhash",
                 "nearflann", "nearrtree", "neargrid", "keyeytzinger", "nearsplit (baseline)"]
        rows = [{"program": name.split()[0], "build": "baseline" if "(" in name else "current",
                 "noisy": ["mean_query_us"] + (["reading_ms"] if i == 1 else [])}
                for i, name in enumerate(names)]
        words = " ".join(tables.noise_note(rows).split())
        self.assertLessEqual(len(tables.noise_note(rows).splitlines()), 2)
        # The figure with the most programs names fewer; the other keeps its name.
        self.assertRegex(words, r"\(µs/lookup of keyscan, keylist, [^;]* and \d+ more; read ms "
                                r"of keylist\)")
        self.assertIn("(µs/lookup of keyscan, keylist; read ms of keylist)",
                      " ".join(tables.noise_note(rows[:2]).split()))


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


class VerdictTest(unittest.TestCase):
    def test_every_path_says_in_words_what_it_compares(self):
        # (programs and their rounds, the disagreeing ones, the lines: who leads each kind
        # first, then the fastest of our own against the others)
        for kinds, disagreeing, lines in [
            ({"keyscan": [9, 9], "keylist": [0, 0], "keyhalving": [3, 2], "keyhash": [1, 1]}, (),
             ["identifier queries: keyhash is the fastest, 2.4× faster (2.0–3.0) than "
              "keyhalving",
              "keyhalving: 3.7× faster (3.0–4.5) than keyscan, 2.4× slower (2.0–3.0) than "
              "keyhash; not compared: every time of keylist is 0"]),
            # A program that disagrees is neither the fastest nor held against it.
            ({"keyscan": [9, 9], "keylist": [6, 8], "keyhalving": [3, 2], "keyhash": [1, 1]},
             ("keyhash",),
             ["identifier queries: keyhalving is the fastest, 2.8× faster (2.0–4.0) than "
              "keylist",
              "keyhalving: 3.7× faster (3.0–4.5) than keyscan, 2.8× faster (2.0–4.0) than "
              "keylist; not compared: keyhash disagreed"]),
            ({"keyscan": [9, 9], "keyhalving": [3, 2], "keyhash": [2, 3], "keylist": [3, 3]}, (),
             ["identifier queries: no single fastest; keyhalving, keyhash and keylist cannot be "
              "told apart",
              "keyhalving: 3.7× faster (3.0–4.5) than keyscan, not distinguishable (the "
              "same to 1.5× faster) from keylist, not distinguishable (1.5× slower to 1.5× "
              "faster) from keyhash"]),
            ({"keyscan": [0, 0], "keylist": [0, 0], "keyhash": [0, 0],
              "nearscan": [2, 2], "nearsplit": "timed out"}, (),
             ["identifier queries: no program that agrees was timed",
              "coordinate queries: nearscan is the only program that agrees and was timed",
              "identifier queries: no figures to compare (every time of keyscan, keylist and "
              "keyhash is 0)", "nearscan: no figures to compare (nearsplit failed)"]),
            ({"keyscan": "status 1", "keylist": "timed out"}, (),
             ["identifier queries: no program that agrees was timed",
              "identifier queries: no figures to compare (keyscan and keylist failed)"]),
            ({"keyscan": [4], "keyhalving": [2]}, (),  # one round: no range
             ["identifier queries: keyhalving is the fastest, 2.0× faster than keyscan",
              "keyhalving: 2.0× faster than keyscan"]),
            ({"keyscan": [4, 0], "keyhalving": [0, 2]}, (),
             ["identifier queries: no single fastest; keyhalving and keyscan cannot be told "
              "apart",
              "keyhalving: no figures to compare (keyscan was never timed in the same round "
              "as keyhalving)"]),
        ]:
            with self.subTest(kinds=kinds, disagreeing=disagreeing):
                found = comparison_rows.verdicts(measured(kinds, disagreeing))
                self.assertEqual(comparison_rows.verdict_lines(found), lines)
                self.assertEqual({frozenset(v) for v in found},
                                 {frozenset({"kind", "lead", "fastest", "against",
                                             "not_compared", "text"})})

    def test_the_range_shown_is_the_one_the_star_goes_by(self):
        # One stalled run in ten leaves the range and the star alone; a spread kept by the
        # middle runs shows in both.
        m = measured({"keyscan": [1] * 9 + [50], "keylist": [1] * 5 + [2] * 5})
        cell = tables.spread_cell("mean_query_us")
        self.assertEqual([cell(r) for r in comparison_rows.summary_rows(m)],
                         ["1.00 (1.00–1.00)", "1.50 (1.00–2.00)*"])
        self.assertIn("(lowest–highest of the runs less the most extreme run at each end, the "
                      "range that * goes by)", tables.runs_line(10, 1))
        self.assertIn("(lowest–highest run)", tables.runs_line(9, 1))

    def test_the_table_narrows_in_a_fixed_order(self):
        m = measured({"keyscan": [1.5, 2.25], "keylist": [123.4, 456.7]})
        rows = comparison_rows.summary_rows(m)
        cut = ["program", "µs/lookup", "read ms", "build ms", "peak MiB", "agree",
               "vs linear scan"]
        for width, dropped, ranged in [
            (100, [], True), (88, [], True), (80, ["peak MiB"], True),
            (70, ["peak MiB", "read ms"], True), (60, ["peak MiB", "read ms"], False),
            (40, ["peak MiB", "read ms", "build ms"], False),  # as narrow as it gets
        ]:
            with self.subTest(width=width):
                columns = tables.fitted(tables.SUMMARY, rows, width)
                self.assertEqual([c.heading for c in columns],
                                 [h for h in cut if h not in dropped])
                self.assertEqual("(" in columns[1].cell(rows[1]), ranged)
                if width > 40:
                    self.assertLessEqual(tables.table_width(columns, rows), width)
        # COLUMNS, held between 80 and 100; a file or a pipe without it gets 100.
        with open(os.devnull, "w") as devnull:
            for columns, width in [("120", 100), ("90", 90), ("40", 80), ("", 100), ("x", 100)]:
                with self.subTest(COLUMNS=columns), unittest.mock.patch.dict(
                        os.environ, {"COLUMNS": columns}):
                    self.assertEqual(tables.page_width([devnull]), width)

    def test_a_disagreeing_row_gets_no_ratio(self):
        m = measured({"keyscan": [9, 9], "keylist": [3, 3], "keyhalving": [1, 1],
                      "keyhash": [1, 2]}, ("keylist", "keyhash"))
        rows = {r["program"]: r for r in comparison_rows.summary_rows(m)}
        self.assertEqual([rows["keylist"][k] for k in ("relative", "speedup", "vs_library")],
                         [None, None, None])
        # nor does it stand as the best library for the others
        self.assertEqual((rows["keyhalving"]["best_library"], rows["keyhalving"]["vs_library"]),
                         (None, None))
        self.assertEqual(rows["keyhalving"]["relative"], "9.0× faster")


class RunPlanTest(unittest.TestCase):
    """How many counted runs the warm-up's estimate leads to, and when it stops the
    comparison before them."""

    def test_runs_from_the_estimate(self):
        spec = importlib.util.spec_from_file_location("compare_script", HERE / "compare.py")
        compare = importlib.util.module_from_spec(spec)
        spec.loader.exec_module(compare)
        args = unittest.mock.Mock(runs=5, runs_chosen=True, timeout=600.0)
        with unittest.mock.patch.object(compare, "note") as said:
            self.assertEqual(compare.plan_runs(args, {"a": 0.1, "b": 0.1, "c": None}),
                             math.ceil(compare.RUNS_SECONDS / 0.2))
            self.assertEqual(compare.plan_runs(args, {"a": 30.0, "b": 0.5}),
                             compare.RUNS_RANGE[0])  # the least, announced as long
            self.assertRegex(said.call_args.args[0], r"will take about 2\.\d min in all: a 2\.5 "
                                                     r"min, b 2 s")
            args.runs_chosen, args.runs = False, 3  # --runs given
            self.assertEqual(compare.plan_runs(args, {"a": 0.1}), 3)
            with self.assertRaisesRegex(compare.TooLong, r"--timeout 600 s \(nearscan about "
                                                         r"17\.8 min"):
                compare.plan_runs(args, {"keyscan": 1.0, "nearscan": 1070.0})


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


class QueryReadingTest(unittest.TestCase):
    """Queries and places are read as the programs read them, through answer_places."""

    def test_identifier_and_coordinate_lines(self):
        ids = [(b"42", 42), (b"  17 and more", 17), (b"-3", -3), (b"abc", 0), (b"", 0),
               ("\u0663".encode(), 0),  # an Arabic-Indic digit: 0
               (b"99999999999999999999", 2**63 - 1), (b"-" + b"9" * 4300, -2**63), (b"+5x", 5),
               (b"7\x009", 7)]
        coords = [
            (b"12.5 55.7", (12.5, 55.7)), (b"-4.9\t-5.1 text", (-4.9, -5.1)),
            (b"1e 2", (1.0, 2.0)), (b"1.e 2", (1.0, 2.0)), (b"0x1p 2", (1.0, 2.0)),
            (b"0x1p4 1e2", (16.0, 100.0)), (b"inf 0", (math.inf, 0.0)), (b"1e5e 2", None),
            (b"0x 2", None), (b"1,2", None), (b"", None), (b"7", None),
            (b"1\x00 2", None),  # the programs' scan stops at a zero byte
            (b"0x1p99999 1e-400", (math.inf, 0.0)), (b"-0 0x1p-1074", (-0.0, 5e-324)),
        ]
        # The last line has no line feed: it is read all the same.
        queries, _ = helper_answers([], b"\n".join(line for line, _ in ids),
                                    b"\n".join(line for line, _ in coords) + b"\nnan -nan")
        self.assertEqual(queries.id, [needle for _, needle in ids])
        answered = [query for _, query in coords if query is not None]
        self.assertEqual(queries.coord[:-1], answered)
        self.assertEqual(math.copysign(1, queries.coord[-2][0]), -1)  # -0 stays negative
        self.assertTrue(all(map(math.isnan, queries.coord[-1])))
        # Each echo is the programs' own "%f", the sign of a NaN included.
        self.assertEqual(queries.echoes[:2], ["(12.500000,55.700000): ",
                                              "(-4.900000,-5.100000): "])
        self.assertEqual(queries.echoes[-3:], ["(inf,0.000000): ", "(-0.000000,0.000000): ",
                                               "(nan,-nan): "])

    def test_identifier_lines_and_exact_distances(self):
        records = [(b"Ber\0lin", b"7", b"13.4", b"52.5"), (b"P", b"1", b"1", b"1"),
                   (b"P", b"2", b"1.0000001", b"1"), (b"Q", b"1", b"0", b"4"),
                   (b"O", b"3", b"0", b"0"), (b"Empty", b"9", b"", b"")]
        coord_lines = [b"(0.000000,0.000000): P (1.000000,1.000000)",
                       b"(0.000000,0.000000): Q (0.000000,4.000000)",
                       b"(0.000000,0.000000): O (0.000000,0.000000)",
                       b"(0.000000,0.000000): Ber (13.400000,52.500000)",
                       b"(0.000000,0.000000): Berlin (13.400000,52.500000)"]
        lines = [line.decode() for line in coord_lines]
        # Each answer differs from the twin's (Berlin) for all three queries: all are looked up.
        _, places = helper_answers(records, b"7\n1\n5\n9\n7\n", b"3 0\nnan 0\n1e200 0\n",
                                   [("nearsplit", [line] * 3, [lines[4]] * 3)
                                    for line in lines[:4]])
        self.assertEqual(places.records, 6)
        self.assertEqual(places.id_lines, {
            7: ["7: Ber 13.400000 52.500000"],  # a name ends at a zero byte, as printed
            1: ["1: P 1.000000 1.000000", "1: Q 0.000000 4.000000"],  # in file order
            5: ["5: not found"], 9: ["9: Empty 0.000000 0.000000"]})  # empty columns: 0
        # Both P print alike; Ber's position is that of the record whose name ends early.
        self.assertEqual([places.count(*key) for key in [
            ("P", "(1.000000,1.000000)"), ("Q", "(0.000000,4.000000)"),
            ("Ber", "(13.400000,52.500000)"), ("Berlin", "(13.400000,52.500000)"),
            ("P", "(1.000000,1.000001)")]], [2, 1, 1, 0, 0])
        distances = {(name, i): places.distances_to(name, position, i)
                     for name, position in [("P", "(1.000000,1.000000)"),
                                            ("Q", "(0.000000,4.000000)"),
                                            ("O", "(0.000000,0.000000)")] for i in range(3)}
        self.assertEqual((distances[("Q", 0)], distances[("O", 0)]), ([5.0], [3.0]))
        self.assertEqual(distances[("O", 2)], [math.inf])  # the square overflows, no error
        self.assertTrue(all(map(math.isnan, distances[("O", 1)])))
        # The two P lie a rounding step or more apart, and each keeps its own distance.
        self.assertEqual(len(set(distances[("P", 0)])), 2)
        self.assertLess(distances[("P", 0)][1], distances[("P", 0)][0])

    def test_files_that_cannot_be_read_as_place_files(self):
        header = (DATA / "places.tsv").read_bytes().split(b"\n", 1)[0] + b"\n"
        with tempfile.TemporaryDirectory() as folder:
            queries = os.path.join(folder, "queries.txt")
            with open(queries, "wb") as f:
                f.write(b"1\n")
            for what, content, error in [
                ("empty", b"", "does not start with the place file header line"),
                ("another header", header.replace(b"name", b"nom", 1) + b"x\n",
                 "does not start with the place file header line"),
                ("a folder", None, "Is a directory"),
                ("missing", False, "No such file"),
            ]:
                with self.subTest(what):
                    path = os.path.join(folder, what)
                    if content is None:
                        os.mkdir(path)
                    elif content is not False:
                        with open(path, "wb") as f:
                            f.write(content)
                    with tempfile.TemporaryDirectory() as work:
                        with self.assertRaisesRegex((place_data.PlaceFileError, OSError),
                                                    error):
                            place_data.read_answers(HELPER, path, queries, queries,
                                                    place_data.Queries([1]), {}, work)
                        self.assertEqual(os.listdir(work), [])  # the helper's input went


class AgreementTest(unittest.TestCase):
    """Answers that do not line up with the queries, or queries that are no finite point."""

    AB = [(b"A", b"1", b"1", b"1"), (b"B", b"3", b"-1", b"-1")]

    def test_misaligned_identifier_answers_are_differences(self):
        _, places = helper_answers(self.AB, b"1\n2\n")
        ok = ["1: A 1.000000 1.000000", "2: not found"]
        for answers, reason in [
            (ok[:1], "does not match"),  # a query left unanswered
            (ok + ["3: not found"], "only 2 were asked"),
            (["2: not found", "1: A 1.000000 1.000000"], "does not match"),
        ]:
            with self.subTest(answers=answers):
                differences = agreement.check_id_file(answers, [1, 2], places)
                self.assertIn(reason, differences[0].reason)
                self.assertIn(reason, " ".join(d.reason for d in differences))
        self.assertEqual(agreement.check_id_file(ok, [1, 2], places), [])
        self.assertIn("answered 1 of 2", agreement.check_same_identifiers(
            ok[:1], ok, [1, 2], places)[0].reason)

    def test_any_place_answers_a_query_that_is_no_point(self):
        def line(query, place):
            return "(%s,%s): %s" % (query + (place,))
        a, b = "A (1.000000,1.000000)", "B (-1.000000,-1.000000)"
        for query, text in [(b"inf 0", ("inf", "0.000000")), (b"nan 0", ("nan", "0.000000")),
                            (b"1e200 0", ("%f" % 1e200, "0.000000"))]:
            with self.subTest(query=query):
                ours, theirs = [line(text, b)], [line(text, a)]
                queries, places = helper_answers(self.AB, b"", query, [
                    ("nearscan", theirs, None), ("nearsplit", ours, theirs)])
                self.assertEqual(agreement.check_coord_file(theirs, queries.coord, places), [])
                self.assertEqual(agreement.check_same_distance(ours, theirs, queries.coord,
                                                               places), [])
        ours, theirs = [line(("2.000000", "2.000000"), b)], [line(("2.000000", "2.000000"), a)]
        queries, places = helper_answers(self.AB, b"", b"2 2", [("nearsplit", ours, theirs)])
        far = agreement.check_same_distance(ours, theirs, queries.coord, places)
        self.assertIn("lies at distance", far[0].reason)

    def test_places_at_no_finite_distance_are_equally_far(self):
        # A place without a position is as far as one whose squares overflow, and farther
        # than any place at a finite distance.
        records = [(b"N", b"1", b"nan", b"0"), (b"F", b"2", b"1e200", b"0"),
                   (b"A", b"3", b"1", b"1")]
        none, far, near = ("(0.000000,0.000000): N (nan,0.000000)",
                           "(0.000000,0.000000): F (%f,0.000000)" % 1e200,
                           "(0.000000,0.000000): A (1.000000,1.000000)")
        for ours, theirs, agree in [(none, far, True), (far, none, True), (none, none, True),
                                    (none, near, False), (far, near, False)]:
            with self.subTest(ours=ours, theirs=theirs):
                queries, places = helper_answers(records, b"", b"0 0",
                                                 [("nearsplit", [ours], [theirs])])
                differences = agreement.check_same_distance([ours], [theirs], queries.coord,
                                                            places)
                self.assertEqual(differences == [], agree, differences)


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


def running(pid: int) -> bool:
    """Whether process `pid` still runs: a killed process that waits to be reaped does not."""
    try:
        with open(f"/proc/{pid}/stat", encoding="ascii", errors="replace") as f:
            return f.read().rpartition(")")[2].split()[0] != "Z"
    except FileNotFoundError:
        return False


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


class ReportTest(unittest.TestCase):
    """The report folder, opened in headless Chromium as a person would open it."""

    def look(self, folder: str) -> dict:
        """What the browser shows of folder/index.html, checked for errors, broken images,
        anything loaded from elsewhere and a blank screen; skips the test without Chromium."""
        chromium = find_chromium()
        if not chromium:
            self.skipTest("Chromium is not installed (Debian: chromium): the report is not "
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
            self.skipTest("Chromium cannot start its sandbox on this machine: the report is "
                          "not checked in a browser")
        self.assertEqual(done.returncode, 0, done.stderr)
        found = done.stdout.partition('<pre id="findings">')[2].partition("</pre>")[0]
        self.assertTrue(found, "the page did not finish loading:\n" + done.stdout[-2000:])
        seen = json.loads(html.unescape(found))
        self.assertEqual(seen["errors"], [])
        self.assertEqual(seen["outside"], [])  # nothing comes from elsewhere
        for image in seen["images"]:
            self.assertGreater(image["width"], 0, f"{image['src']} is not shown")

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
        self.assertGreater(inked / (width * height), 0.02)
        return seen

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

            seen = self.look(target)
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


class ComparisonTest(unittest.TestCase):
    def test_the_built_programs_agree(self):
        with tempfile.TemporaryDirectory() as folder:
            exports = [os.path.join(folder, name) for name in ("c.json", "c.csv", "c.md")]
            done = run_compare("--runs", "2", "--json", exports[0], "--csv", exports[1],
                               "--markdown", exports[2])
            self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
            rows = table_rows(done.stdout)
            shown = FIVE + LIBRARY_ROWS + ADDED_BUILT
            self.assertEqual(list(rows), FIVE + LIBRARY_BUILT + ADDED_BUILT)
            for cells in rows.values():
                self.assertEqual(cells[5], "yes", cells)
                self.assertRegex(cells[4], r"^\d+\.\d+\*?$")  # peak MiB
            lookups = table_rows(done.stdout.split("Single lookups")[1])
            self.assertEqual(list(lookups), list(rows))  # the same names in every table
            with open(exports[0], encoding="utf-8") as f:
                document = json.load(f)
            self.assertIn("cores", document["environment"])
            programs = document["comparisons"][0]["programs"]
            self.assertEqual([(p["label"], p["library"], len(p["runs"])) for p in programs],
                             [(name, name in LIBRARY_ROWS, 2) for name in shown])
            self.assertEqual(programs[0]["runs"][0]["queries"], 11)
            # Every row has every key, None where a figure does not apply, and each ratio its
            # numbers beside its text; the CSV has the ratios too.
            keys = {"program", "label", "library", "failure", "agree", "noisy",
                    "places", "mean_query_us", "mean_query_us_low", "mean_query_us_high",
                    "relative", "speedup", "speedup_low", "speedup_high", "best_library",
                    "vs_library", "library_speedup", "library_speedup_low",
                    "library_speedup_high", "latency", "runs", "counted_runs"}
            self.assertEqual({frozenset(p) for p in programs}, {frozenset(programs[0])})
            self.assertLessEqual(keys, set(programs[0]))
            for p in programs:  # the tiny file's means may be 0, which gives no ratio
                twin = p["program"] in ("keyscan", "nearscan")
                self.assertEqual(p["relative"] == "linear scan", twin, p["label"])
                self.assertEqual(p["speedup"] is None, p["relative"] in ("linear scan", None))
                if p["speedup"] is not None:
                    self.assertLessEqual(p["speedup_low"], p["speedup"])
                    self.assertLessEqual(p["speedup"], p["speedup_high"])
            with open(exports[1], encoding="utf-8") as f:
                exported = list(csv.DictReader(f))
            self.assertEqual([(r["program"], r["library"], r["mean_query_us_low"] != "")
                              for r in exported],
                             [(name.split()[0], str(name in LIBRARY_ROWS), True)
                              for name in shown])
            self.assertEqual([r["speedup"] != "" for r in exported],
                             [p["speedup"] is not None for p in programs])
            self.assertLessEqual({"speedup_low", "speedup_high", "relative", "vs_library",
                                  "library_speedup"}, set(exported[0]))
            with open(exports[2], encoding="utf-8") as f:
                self.assertEqual(f.read(), done.stdout)

    def test_on_an_80_column_terminal_nothing_wraps(self):
        with tempfile.TemporaryDirectory() as folder:
            places = os.path.join(folder, "places.tsv")
            subprocess.run([str(BIN_DIR / "placegen"), "--count", "100000", "--seed", "1",
                            "--output", places], check=True)
            given = standin(folder, "nearscan")
            for what, extra in [("the sample", []),
                                ("the sample against a baseline", ["--baseline-bin-dir",
                                                                   str(BIN_DIR)]),
                                ("the sample with a program given",
                                 ["--add", f"mygrid={given}:coord"]),
                                ("10^5 places", ["--places", places, "--queries", "20"])]:
                with self.subTest(what):
                    done = subprocess.run(
                        [sys.executable, str(HERE / "compare.py"), "--bin-dir", str(BIN_DIR),
                         "--runs", "2", "--warmup", "0", *extra], stdout=subprocess.PIPE,
                        stderr=subprocess.PIPE, text=True, env=dict(os.environ, COLUMNS="80"))
                    self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
                    self.assertIn("| keyhalving", done.stdout)
                    self.assertEqual([line for line in done.stdout.splitlines()
                                      if len(line) > 80], [])

    def test_a_verdict_line_per_kind(self):
        with tempfile.TemporaryDirectory() as folder:
            programs = []
            # Fixed figures per round: keyhalving 30 then 20 µs a lookup, keyscan 90, keylist
            # 10 then 50, keyhash 10 (a stand-in that answers as keyscan does).
            for name, real, factors in [("keyscan", None, [9]), ("keylist", None, [1, 5]),
                                        ("keyhalving", None, [3, 2]),
                                        ("keyhash", "keyscan", [1])] + [
                    # the identifier strategies added in one file, as slow as keyscan
                    (name, "keyscan", [9]) for name in ADDED_BUILT if name in ID_NAMES]:
                programs += ["--program", f"{name}={standin(folder, name, real, factors=factors)}"]
            # keyhash alone of the library programs, so that it is the best library.
            done = run_compare("--runs", "2", "--warmup", "0", "--library-only", "keyhash",
                               *programs)
            self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
            added = "".join(f"3.7× faster (3.0–4.5) than {name}, " for name in ADDED_BUILT
                            if name in ID_NAMES)
            self.assertIn("keyhalving: 3.7× faster (3.0–4.5) than keyscan, not distinguishable "
                          f"(3.0× slower to 2.5× faster) from keylist, {added}2.4× slower "
                          "(2.0–3.0) than keyhash", " ".join(done.stdout.split()))
            # Who leads comes first, and no line breaks inside a ratio.
            self.assertIn("identifier queries: keyhash is the fastest, 2.4× faster (2.0–3.0) "
                          "than keyhalving\n", done.stdout)
            self.assertNotRegex(done.stdout, r"(×|faster|slower|\))\n +(\(|faster|slower|than)")

    def test_the_programs_come_from_the_build_trees_list(self):
        # A build tree's compare/programs.json says what runs: here an added nearest-place
        # program (a stand-in running nearscan) beside the five. A build tree without the list
        # is named, never run with another build's list.
        with tempfile.TemporaryDirectory() as folder:
            bin_dir = os.path.join(folder, "bin")
            os.mkdir(bin_dir)
            Path(folder, "CMakeCache.txt").write_text("", encoding="utf-8")
            done = run_compare("--bin-dir", bin_dir, "--runs", "1", "--warmup", "0")
            self.assertEqual(done.returncode, 2, done.stdout + done.stderr)
            self.assertIn(f"{folder} holds no list of programs (compare/programs.json)",
                          done.stderr)

            listed = json.loads((BIN_DIR.parent / "compare" / "programs.json").read_text(
                encoding="utf-8"))
            listed = [p for p in listed if p["origin"] == "own"] + [
                {"name": "nearagain", "kind": "coord", "origin": "added",
                 "check": "same_distance", "strategy": "nearscan again", "built": True}]
            os.mkdir(os.path.join(folder, "compare"))
            Path(folder, "compare", "programs.json").write_text(json.dumps(listed),
                                                                encoding="utf-8")
            for name in FIVE:
                os.symlink(BIN_DIR.resolve() / name, os.path.join(bin_dir, name))
            standin(bin_dir, "nearagain", real="nearscan")
            done = run_compare("--bin-dir", bin_dir, "--runs", "1", "--warmup", "0")
            self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
            self.assertEqual(list(table_rows(done.stdout)), FIVE + ["nearagain"])

    def test_library_programs_left_out_or_picked(self):
        if not LIBRARY_BUILT:
            self.skipTest("no library program was built")
        picked = LIBRARY_BUILT[-1]
        for extra, shown in [(["--no-library"], FIVE + ADDED_BUILT),
                             (["--library-only", picked], FIVE + [picked] + ADDED_BUILT)]:
            with self.subTest(extra=extra), tempfile.TemporaryDirectory() as folder:
                # The picked program's figures fixed, so that a lookup too fast for the clock
                # still leaves it a figure to compare with.
                fixed = ["--program", f"{picked}={standin(folder, picked, factors=[1])}"]
                done = run_compare("--runs", "1", "--warmup", "0", "--wide", *extra, *fixed)
                self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
                self.assertEqual(list(table_rows(done.stdout)), shown)
                self.assertEqual("vs best library" in done.stdout,
                                 any(row in LIBRARY_BUILT for row in shown))
                # Each group under a rule that names it, the added ones apart from the five
                # even where no library program runs between them.
                self.assertEqual(re.findall(r"^\|- (.+?) -+\|", done.stdout.split(
                    "Single lookups")[0], re.M), (["library"] if extra[0] == "--library-only" else [])
                    + (["own, added"] if ADDED_BUILT else []))

    def test_library_rows_on_the_bundled_sample(self):
        if not LIBRARY_BUILT:
            self.skipTest("no library program was built")
        done = subprocess.run([sys.executable, str(HERE / "compare.py"), "--bin-dir",
                               str(BIN_DIR), "--runs", "1", "--warmup", "0", "--wide"],
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        rows = table_rows(done.stdout)
        lines = done.stdout.splitlines()
        first = next(i for i, line in enumerate(lines) if line.startswith("| " + LIBRARY_BUILT[0]))
        self.assertRegex(lines[first - 1], r"^\|- library -+\|")  # the rule above them
        self.assertTrue(lines[first - 2].startswith("| nearsplit"))
        heading = [c.strip() for c in next(line for line in lines
                                           if line.startswith("| program")).split("|")[1:-1]]
        vs_library, agree = heading.index("vs best library"), heading.index("agree")
        for name in FIVE:
            built = [n for n in LIBRARY_BUILT if PROGRAM[n].kind == PROGRAM[name].kind]
            with self.subTest(name=name):
                self.assertEqual(rows[name][agree], "yes")
                if built:  # against the fastest of them; one run: no range, and two
                    # programs that time alike in it read as a tie
                    self.assertRegex(rows[name][vs_library],
                                     rf"^(\S+× (faster|slower) (\(\S+\) )?than|not "
                                     rf"distinguishable (\(.*\) )?from) ({'|'.join(built)})$")
        for name in LIBRARY_BUILT:
            self.assertEqual(rows[name][agree], "yes", rows[name])

    def test_stand_ins_that_answer_differently(self):
        for name, real, swaps, status, shown in [
            ("keylist", "keyscan", {TOKYO: "1850147: not found"}, 1,
             ["keylist disagrees on 1 of 11 queries", "query 1850147", TOKYO]),
            ("keyhalving", "keyscan", {"999: not found": "999: New York -74.005970 40.714270"},
             1, ["keyhalving disagrees", "query 999", "finds what keyscan does not"]),
            # Two records carry 400: either line is right, but only for that identifier.
            ("keyhalving", "keyscan", {TWIN_A: TWIN_B}, 0, []),
            ("keyhalving", "keyscan", {"600: A: B -5.000000 -5.000000":
                                       "600: A: B -5.000000 -5.000001"}, 1, ["query 600"]),
            # East and West lie at the same distance from (0, 0).
            ("nearsplit", "nearscan", {EAST: WEST, WEST: EAST}, 0, []),
            ("nearsplit", "nearscan",
             {SAO: "(-46.600000,-23.500000): Foo (Bar) (10.250000,20.500000)"}, 1,
             ["nearsplit disagrees on 1 of 8 queries", "query -46.6 -23.5", SAO]),
            ("nearsplit", "nearscan",
             {SAO: "(-46.600000,-23.500000): Atlantis (-46.636110,-23.547500)"}, 1,
             ["not in the place file"]),
            ("nearscan", "nearscan",
             {SAO: "(-46.600000,-23.500000): not found"}, 1, ["finds no place"]),
            # The library programs are held to their twins' rules.
            ("keyhash", "keyhash", {TWIN_A: TWIN_B}, 1,
             ["keyhash (library) disagrees on 1 of 11 queries", "query 400", TWIN_A]),
            ("nearflann", "nearflann", {EAST: WEST, WEST: EAST}, 0, []),
            ("nearrtree", "nearrtree",
             {SAO: "(-46.600000,-23.500000): Foo (Bar) (10.250000,20.500000)"}, 1,
             ["nearrtree (library) disagrees on 1 of 8 queries", "query -46.6 -23.5", SAO]),
        ]:
            if name in LIBRARY_NAMES and name not in LIBRARY_BUILT:
                continue  # its library was not found at build time
            with self.subTest(name=name, swaps=swaps), tempfile.TemporaryDirectory() as folder:
                path = standin(folder, name, real, swaps)
                done = run_compare("--runs", "1", "--warmup", "0", "--program", f"{name}={path}")
                self.assertEqual(done.returncode, status, done.stdout + done.stderr)
                self.assertNotIn("Traceback", done.stderr)
                for text in shown:
                    self.assertIn(text, done.stdout)



    def test_a_commit_only_of_the_projects_own_checkout(self):
        if not shutil.which("git"):
            self.skipTest("git is not installed")
        with tempfile.TemporaryDirectory() as folder:
            git = ["git", "-C", folder, "-c", "user.name=t", "-c", "user.email=t@t.invalid"]
            for args in (["init", "-q"], ["commit", "-q", "--allow-empty", "-m", "x"]):
                subprocess.run(git + args, check=True, stdout=subprocess.DEVNULL)
            head = subprocess.run(git + ["rev-parse", "HEAD"], capture_output=True, text=True,
                                  check=True).stdout.strip()
            inside = os.path.join(folder, "share", "place-lookup")  # a tree installed there
            os.makedirs(inside)
            self.assertEqual(environment.project_commit(folder, False),
                             {"commit": head, "modified": False})
            self.assertEqual(environment.project_commit(folder, True), {})
            self.assertEqual(environment.project_commit(inside, False), {})
            with unittest.mock.patch.dict(os.environ, {"GIT_DIR": os.path.join(folder, ".git")}):
                self.assertEqual(environment.project_commit(inside, False), {})

    def test_peak_memory_is_the_programs_own(self):
        ballast = b"x" * (256 << 20)  # far more than the program needs, held by its starter
        run = run_program(str(BIN_DIR / "keyscan"), [str(DATA / "places.tsv")],
                          str(DATA / "id_queries.txt"), str(BIN_DIR / "peak_memory"))
        self.assertEqual(run.status, 0)
        self.assertLess(run.peak_kib, 128 << 10)
        self.assertTrue(ballast)

    def test_a_failing_program_fails_the_comparison(self):
        done = run_compare("--program", "keylist=/bin/false")
        self.assertEqual(done.returncode, 1)
        self.assertIn("keylist ended with status 1", done.stdout)
        self.assertRegex(done.stdout, r"\| keylist .*\| failed")


class FaultTest(unittest.TestCase):
    """Programs that vary, change their answers, hang or crash; builds compared; command lines
    refused; interrupts."""

    def test_noise_changing_answers_hangs_and_crashes(self):
        with tempfile.TemporaryDirectory() as folder:
            noisy = standin(folder, "keylist", factors=[1, 3, 1])
            changing = standin(folder, "keyhalving", later_swaps={TOKYO: "1850147: not found"})
            done = run_compare("--runs", "3", "--warmup", "0", "--program", f"keylist={noisy}",
                               "--program", f"keyhalving={changing}")
            self.assertEqual(done.returncode, 1, done.stdout + done.stderr)
            rows = table_rows(done.stdout)
            words = " ".join(done.stdout.split())  # the note is wrapped
            for figure in ("read ms", "build ms", "µs/lookup"):  # the note names each figure
                self.assertRegex(words, rf"\* noisy: .*{figure} of ([^;)]*, )?keylist\b")
            self.assertEqual(rows["keylist"][1:3], ["10.0 (10.0–30.0)*", "10*"])
            self.assertIn("keyhalving changes its answers between runs: run 2 differs from the "
                          "first", done.stdout)
            self.assertIn("query 1850147", done.stdout)
            self.assertEqual(row_of(rows, "keyhalving")[5], "no")

        with tempfile.TemporaryDirectory() as folder:
            sleeper = standin(folder, "nearsplit", action="sleep")
            crasher = standin(folder, "keylist", action="crash")
            started = time.monotonic()
            done = run_compare("--runs", "2", "--timeout", "1", "--program",
                               f"nearsplit={sleeper}", "--program", f"keylist={crasher}",
                               timeout=30)
            self.assertLess(time.monotonic() - started, 20)  # a hang would take 60 s a run
            self.assertEqual(done.returncode, 1, done.stdout + done.stderr)
            rows = table_rows(done.stdout)
            self.assertEqual(row_of(rows, "nearsplit")[1], "timed out")
            self.assertEqual(row_of(rows, "keylist")[1], "status 139 (signal 11)")
            self.assertIn("nearsplit timed out after 1 s", done.stdout)
            # The others went on. (The failures' texts widen the table, which may lose a
            # column to fit: the agreement is found by its heading.)
            heading = next(line for line in done.stdout.splitlines()
                           if line.startswith("| program"))
            agree = [c.strip() for c in heading.split("|")[1:-1]].index("agree")
            self.assertEqual(row_of(rows, "keyhalving")[agree], "yes")
            with open(sleeper + ".runs") as f:
                self.assertEqual(f.read(), "1")  # a failed program is not run again

    def test_a_baseline_build(self):
        with tempfile.TemporaryDirectory() as folder:
            current, slow = os.path.join(folder, "current"), os.path.join(folder, "slow")
            for build, factor in ((current, 1), (slow, 3)):
                os.mkdir(build)
                for name in FIVE:
                    standin(build, name, factors=[factor])
            for baseline, text in ((slow, "3.0× faster"), (current, "not distinguishable")):
                with self.subTest(baseline=baseline):
                    done = run_compare("--runs", "2", "--warmup", "0", "--bin-dir", current,
                                       "--baseline-bin-dir", baseline)
                    self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
                    self.assertIn("keyscan (baseline)",
                                  table_rows(done.stdout.split("Single lookups")[1]))
                    ab = table_rows(done.stdout.split("against the baseline")[1])
                    self.assertEqual(len(ab), 5)
                    for cells in ab.values():
                        self.assertEqual(cells[1:], [text] * 3)

    def test_queries_from_a_pipe_and_unicode_digits(self):
        with tempfile.TemporaryDirectory() as folder:
            odd = os.path.join(folder, "ids.txt")
            with open(odd, "w", encoding="utf-8") as f:
                f.write("100\n\u0663\n\n200")  # an Arabic-Indic digit, a blank, no line end
            read, write = os.pipe()
            with os.fdopen(write, "wb") as pipe:
                pipe.write((DATA / "coord_queries.txt").read_bytes() + b"1e200 0\ninf 0\n"
                           b"nan 0\n1e 2\n")
            done = subprocess.run(
                [sys.executable, str(HERE / "compare.py"), "--bin-dir", str(BIN_DIR),
                 "--places", str(DATA / "places.tsv"), "--id-queries", odd, "--coord-queries",
                 f"/dev/fd/{read}", "--runs", "1", "--warmup", "0"],
                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, pass_fds=[read])
            os.close(read)
            self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
            self.assertIn("identifier queries", done.stdout)
            self.assertEqual(row_of(table_rows(done.stdout), "nearsplit")[5], "yes")

            # A stand-in that skips the blank line answers one query short of the rest.
            skipper = standin(folder, "keylist", action="skip_blank")
            done = run_compare("--id-queries", odd, "--runs", "1", "--warmup", "0",
                               "--program", f"keylist={skipper}")
            self.assertEqual(done.returncode, 1, done.stdout + done.stderr)
            self.assertNotIn("Traceback", done.stderr)
            self.assertIn("keylist disagrees on 2 of 4 queries", done.stdout)

    def test_bad_command_lines_and_outputs(self):
        with tempfile.TemporaryDirectory() as folder:
            for extra, message in [
                (["--runs", "0"], "--runs takes a whole number"),
                (["--runs", "-2"], "--runs takes"), (["--runs", "many"], "--runs takes"),
                (["--warmup", "-1"], "--warmup takes"), (["--timeout", "-5"], "--timeout"),
                (["--baseline-bin-dir", folder], "--baseline-bin-dir"),
                (["--plot", os.path.join(folder, "missing", "q.png")], "--plot"),
                (["--json", os.path.join(folder, "missing", "c.json")], "--json"),
                (["--library-only", "keyhash,nearsplit"], "--library-only takes names of "
                 f"library programs ({', '.join(LIBRARY_NAMES)}), not nearsplit"),
                (["--library-only", ""], "--library-only takes"),
                (["--no-library", "--library-only", "keyhash"], "not allowed with"),
                (["--program", "keyhash=" + os.path.join(folder, "none"), "--library-only",
                  "keyhash"], "cannot run keyhash"),
                (["--report", os.path.join(folder, "missing", "r")], "--report"),
                (["--report", folder], "exists: give --force"),
                # --force replaces an earlier report, never another folder.
                (["--report", folder, "--force"], "not a report folder"),
                # Options that would be ignored, or fail late and leave an empty ./scaling.
                *[([option, ""], f"argument {option}: an empty path") for option in (
                    "--csv", "--json", "--markdown", "--plot", "--report", "--places",
                    "--bin-dir", "--out-dir")],
                *[(given, f"{given[0]} is an option of the scaling mode") for given in (
                    ["--sizes", "10"], ["--out-dir", "o"], ["--layout", "uniform"], ["--svg"],
                    ["--duplicates", "0.5"], ["--query-budget", "9"])],
                (["--queries", "0"], "--queries takes a whole number of at least 1"),
                (["--queries", "-5"], "--queries takes"), (["--seed", "-1"], "--seed takes"),
                (["--scale", "--sizes", "100,0"], "--sizes takes counts of places from 1"),
                (["--scale", "--duplicates", "nan"], "--duplicates takes a share"),
                (["--plot", "x.jpg"], "--plot draws PNG or SVG"),
                (["--scale", "--plot", "x.png"], "with --scale the plots go to --out-dir"),
                (["--csv", folder], "is a folder"),
            ]:
                with self.subTest(extra=extra):
                    # --places and --scale exclude each other: the scaling rows go without.
                    if "--scale" in extra or extra[0] == "--places":
                        done = subprocess.run(
                            [sys.executable, str(HERE / "compare.py"), "--bin-dir",
                             str(BIN_DIR), *extra], stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True, cwd=folder)
                    else:
                        done = run_compare(*extra, cwd=folder)
                    self.assertEqual(done.returncode, 2, done.stderr)
                    self.assertIn(message, done.stderr)
                    self.assertNotIn("Traceback", done.stderr)
                    self.assertEqual(os.listdir(folder), [])
        done = subprocess.run(f"'{sys.executable}' '{HERE / 'compare.py'}' --runs 1 >&-",
                              shell=True, stderr=subprocess.PIPE, text=True)
        self.assertNotEqual(done.returncode, 0, done.stderr)
        self.assertIn("standard output", done.stderr)
        if os.path.exists("/dev/full"):
            with open("/dev/full", "w") as full:  # every write fails there
                done = subprocess.run(
                    [sys.executable, str(HERE / "compare.py"), "--bin-dir", str(BIN_DIR),
                     "--runs", "1", "--warmup", "0"], stdout=full, stderr=subprocess.PIPE,
                    text=True)
            self.assertEqual(done.returncode, 1, done.stderr)
            self.assertIn("cannot write the tables", done.stderr)
            self.assertNotIn("Traceback", done.stderr)
            for option in ("--help", "--version"):  # as the tools, a failure
                with open("/dev/full", "w") as full:
                    done = subprocess.run([sys.executable, str(HERE / "compare.py"), option],
                                          stdout=full, stderr=subprocess.PIPE, text=True)
                self.assertEqual(done.returncode, 1, option)
                self.assertIn("cannot write", done.stderr)

    def test_hostile_inputs(self):
        """Inputs that once ended the comparison with a traceback or passed a wrong answer:
        each gives its documented status, shows every text, and leaves no file behind but the
        outputs asked for."""
        long_id = b"9" * 5000  # beyond the digits that Python converts to an integer
        plain = [(b"A", b"1", b"1", b"1"), (b"B", b"2", b"5", b"5")]
        for what, records, ids, coords, swaps, extra, status, shown, outputs in [
            ("an identifier of 5,000 digits in the place file",
             [(b"Long", long_id, b"1", b"1"), (b"Max", b"9223372036854775807", b"2", b"2")],
             b"9223372036854775807\n", b"0 0\n", {}, [], 0, ["| keyhalving"], []),
            ("identifiers of 5,000 digits in the queries", plain,
             long_id + b"\n-" + long_id + b"\n", b"0 0\n", {}, [], 0, ["| keyhalving"], []),
            # keyscan's "1: Huge inf -inf" and nearscan's Tiny are held against the place
            # file: they agree only where it is read with strtod's values, infinities for
            # overflow, zero and the least subnormal beneath the range.
            ("hexadecimal coordinates beyond a double's range",
             [(b"Huge", b"1", b"0x1p99999", b"-0x1p99999"),
              (b"Tiny", b"2", b"0x1p-99999", b"0x1p-1074"), (b"B", b"3", b"1", b"1")],
             b"1\n2\n3\n", b"0 0\n1e-300 0\n", {}, [], 0, [], []),
            # The name reaches the tables, the exports and the report through a disagreement,
            # and standard output takes nothing that is no UTF-8.
            ("a name that is no UTF-8, standard output strict",
             [(b"A\xff", b"1", b"1", b"1"), (b"B", b"2", b"5", b"5")], b"1\n2\n", b"0 0\n",
             {"keylist": (b"2: B ", b"2: A\xff ")}, ["--json", "c.json", "--markdown", "c.md",
                                                     "--report", "report"],
             1, ["keylist:    2: A\\xff 5.000000"], ["c.json", "c.md", "report"]),
            # Far is farther by a few hundred rounding steps: a wrong answer.
            ("a place farther by a hair", [(b"Near", b"1", b"10", b"0"),
                                           (b"Far", b"2", b"10.000000000005", b"0")],
             b"1\n", b"0 0\n", {"nearsplit": (b": Near (", b": Far (")}, [], 1,
             ["nearsplit disagrees on 1 of 1 queries",
              "lies at distance 10.000000000005, nearscan's at 10.0"], []),
        ]:
            with self.subTest(what), tempfile.TemporaryDirectory() as folder:
                temporary = os.path.join(folder, "tmp")
                os.mkdir(temporary)
                places = os.path.join(folder, "places.tsv")
                place_file(places, records)
                for name, text in (("ids.txt", ids), ("coords.txt", coords)):
                    with open(os.path.join(folder, name), "wb") as f:
                        f.write(text)
                programs = []
                for name, (old, new) in swaps.items():
                    os.mkdir(os.path.join(folder, "stand-in"))
                    programs += ["--program", f"{name}="
                                 + byte_swapper(os.path.join(folder, "stand-in"), name, old,
                                                new)]
                done = subprocess.run(
                    [sys.executable, str(HERE / "compare.py"), "--bin-dir", str(BIN_DIR),
                     "--places", "places.tsv", "--id-queries", "ids.txt", "--coord-queries",
                     "coords.txt", "--runs", "1", "--warmup", "0", *programs, *extra],
                    stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, cwd=folder,
                    env=dict(os.environ, TMPDIR=temporary, PYTHONIOENCODING="utf-8:strict"))
                self.assertEqual(done.returncode, status, done.stdout + done.stderr)
                self.assertNotIn("Traceback", done.stderr)
                self.assertIn("| keyscan", done.stdout)  # the tables were printed
                for text in shown:
                    self.assertIn(text, done.stdout)
                self.assertEqual(sorted(os.listdir(folder)), sorted(
                    ["places.tsv", "ids.txt", "coords.txt", "tmp", *outputs]
                    + (["stand-in"] if swaps else [])))
                self.assertEqual(os.listdir(temporary), [])
                if "c.md" in outputs:
                    with open(os.path.join(folder, "c.md"), encoding="utf-8") as f:
                        self.assertEqual(f.read(), done.stdout)
                    with open(os.path.join(folder, "c.json"), encoding="utf-8") as f:
                        self.assertIn("2: A\\xff", "".join(json.load(f)["comparisons"][0]
                                                            ["problems"]))
                    with open(os.path.join(folder, "report", "index.html"),
                              encoding="utf-8") as f:
                        self.assertIn("2: A\\xff", f.read())

        # A place file without places: what the comparison's user can do, not a tool's option.
        with tempfile.TemporaryDirectory() as folder:
            places = os.path.join(folder, "places.tsv")
            place_file(places, [])
            done = subprocess.run([sys.executable, str(HERE / "compare.py"), "--bin-dir",
                                   str(BIN_DIR), "--places", places], stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE, text=True)
            self.assertEqual(done.returncode, 2, done.stderr)
            self.assertIn("give a place file with places, or identifier queries with "
                          "--id-queries", done.stderr)
            self.assertNotIn("--present", done.stderr)

    def test_exports_never_overwrite_an_input_or_each_other(self):
        with tempfile.TemporaryDirectory() as folder:
            def at(name):
                return os.path.join(folder, name)
            inputs = {name: (DATA / name).read_bytes() for name in
                      ("places.tsv", "id_queries.txt", "coord_queries.txt")}
            for name, data in inputs.items():
                with open(at(name), "wb") as f:
                    f.write(data)
            os.link(at("places.tsv"), at("linked.png"))  # another name of the place file
            os.symlink(at("coord_queries.txt"), at("link.csv"))
            stand_in = standin(folder, "keylist")
            inputs["keylist"] = Path(stand_in).read_bytes()
            before = sorted(os.listdir(folder))
            for extra, message in [
                (["--csv", at("places.tsv")], "--csv"),
                (["--json", at("id_queries.txt")], "--json"),
                (["--markdown", at("coord_queries.txt")], "--markdown"),
                (["--plot", at("linked.png")], "is the place file"),
                (["--csv", at("link.csv")], "is the coordinate query file"),
                (["--markdown", stand_in], "is the program keylist"),
                (["--csv", at("x"), "--json", at("x")], "also the file of --csv"),
                (["--plot", at("q.png"), "--markdown", at("q_latency.png")], "--plot"),
                (["--report", at("report"), "--json", at("report")], "lies in the folder"),
            ]:
                with self.subTest(extra=extra):
                    done = subprocess.run(
                        [sys.executable, str(HERE / "compare.py"), "--bin-dir", str(BIN_DIR),
                         "--places", at("places.tsv"), "--id-queries", at("id_queries.txt"),
                         "--coord-queries", at("coord_queries.txt"), "--program",
                         f"keylist={stand_in}", *extra], stdout=subprocess.PIPE,
                        stderr=subprocess.PIPE, text=True)
                    self.assertEqual(done.returncode, 2, done.stdout + done.stderr)
                    self.assertIn(message, done.stderr)
                    self.assertEqual(done.stdout, "")  # refused before anything ran
                    self.assertEqual(sorted(os.listdir(folder)), before)
                    for name, data in inputs.items():
                        self.assertEqual(Path(at(name)).read_bytes(), data, name)

    def test_a_failing_gnuplot_is_a_failure_not_a_traceback(self):
        with tempfile.TemporaryDirectory() as folder:
            fake = os.path.join(folder, "gnuplot")
            with open(fake, "w") as f:
                f.write("#!/bin/sh\necho 'cannot draw' >&2\nexit 1\n")
            os.chmod(fake, 0o755)
            env = dict(os.environ, PATH=folder + os.pathsep + os.environ.get("PATH", ""))
            done = run_compare("--runs", "1", "--warmup", "0", "--no-library", "--plot",
                               os.path.join(folder, "q.png"), env=env)
            self.assertEqual(done.returncode, 1, done.stderr)
            self.assertIn("gnuplot failed", done.stderr)
            self.assertNotIn("Traceback", done.stderr)
            self.assertIn("| keyscan", done.stdout)  # the tables were shown before the plots

    def test_an_interrupt_ends_everything(self):
        for signum, status, scale in ((signal.SIGINT, 130, False), (signal.SIGTERM, 143, False),
                                      (signal.SIGINT, 130, True)):
            with self.subTest(signum=signum, scale=scale), \
                    tempfile.TemporaryDirectory() as folder:
                temporary = os.path.join(folder, "tmp")
                os.mkdir(temporary)
                sleeper = standin(folder, "keyscan", action="sleep")
                extra = ["--scale", "--sizes", "300", "--queries", "20", "--out-dir",
                         temporary] if scale else []
                extra += ["--report", os.path.join(temporary, "report")]
                child = subprocess.Popen(
                    [sys.executable, str(HERE / "compare.py"), "--bin-dir", str(BIN_DIR),
                     "--program", f"keyscan={sleeper}", *extra], stdout=subprocess.PIPE,
                    stderr=subprocess.PIPE, env=dict(os.environ, TMPDIR=temporary))
                deadline = time.monotonic() + 20
                while not os.path.exists(sleeper + ".runs.pid") and time.monotonic() < deadline:
                    time.sleep(0.05)
                time.sleep(0.1)
                with open(sleeper + ".runs.pid") as f:
                    pid = int(f.read())
                child.send_signal(signum)
                child.communicate(timeout=5)
                self.assertEqual(child.returncode, status)
                # No temporary folder is left, not even a scaling run's generated place file
                # or a report's folder.
                self.assertEqual([n for n in os.listdir(temporary) if n != "scaling.csv"], [])
                for _ in range(100):  # the stand-in was killed with the comparison
                    if not running(pid):
                        break
                    time.sleep(0.02)
                else:
                    self.fail(f"the stand-in {pid} outlived the comparison")

class ScalingTest(unittest.TestCase):
    def test_series_of_generated_files(self):
        with tempfile.TemporaryDirectory() as folder:
            done = subprocess.run(
                [sys.executable, str(HERE / "compare.py"), "--bin-dir", str(BIN_DIR), "--scale",
                 "--sizes", "200,2000", "--queries", "50", "--runs", "2", "--out-dir", folder,
                 "--report", os.path.join(folder, "report"), "--csv",
                 os.path.join(folder, "rows.csv")],
                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
            self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
            self.assertIn("[2/2] 2000 places", done.stderr)
            with open(os.path.join(folder, "scaling.csv"), encoding="utf-8") as f:
                rows = list(csv.DictReader(f))
            self.assertEqual([(r["records"], r["program"], r["agree"], r["runs"]) for r in rows],
                             [(size, name, "yes", "2") for size in ("200", "2000")
                              for name in FIVE + LIBRARY_BUILT + ADDED_BUILT])
            self.assertEqual({r["queries"] for r in rows}, {"50"})
            self.assertEqual(Path(folder, "rows.csv").read_text("utf-8"),
                             Path(folder, "scaling.csv").read_text("utf-8"))
            self.assertFalse([name for name in os.listdir(folder) if "scaling-" in name])
            if shutil.which("gnuplot"):
                with open(os.path.join(folder, "query_time.png"), "rb") as image:
                    self.assertEqual(image.read(8), b"\x89PNG\r\n\x1a\n")
            self.assertTrue(os.path.isfile(os.path.join(folder, "report", "index.html")))
            if find_chromium():  # the rest of this test does not need it
                seen = ReportTest.look(self, os.path.join(folder, "report"))
                shown = [[row[0], row[1].rstrip(" *")] for row in seen["tables"][0]]
                self.assertEqual([row for row in shown if row[1] in NAMES],
                                 [[size, name] for size in ("200", "2,000") for name in NAMES])
                self.assertEqual(len(seen["images"]), 2 if shutil.which("gnuplot") else 0)

    def test_the_planet_size_run_through_the_comparison(self):
        # scale/run is the comparison's scaling mode with one size and one run; here at 3,000
        # places instead of 20 million.
        scale_run = [sys.executable, str(HERE.parent / "scale" / "run")]
        with tempfile.TemporaryDirectory() as folder:
            done = subprocess.run([*scale_run, str(BIN_DIR), "--sizes", "3000", "--queries",
                                   "10", "--out-dir", folder], stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE, text=True)
            self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
            self.assertIn("1 counted run of each program after 0 warm-up runs", done.stdout)
            rows = [[c.strip() for c in line.split("|")[1:-1]]
                    for line in done.stdout.splitlines() if line.startswith("|  3,000")]
            self.assertEqual([row[1] for row in rows][:5], FIVE)  # then the added, no library
            self.assertEqual({row[6] for row in rows}, {"yes"})
            left = sorted(os.listdir(folder))
            self.assertEqual([name for name in left if not name.endswith(".png")],
                             ["scaling.csv"])

            # Standard output that is closed or takes nothing fails the run, leaving no
            # generated file.
            done = subprocess.run(f"'{scale_run[0]}' '{scale_run[1]}' '{BIN_DIR}' --out-dir "
                                  f"'{folder}' >&-", shell=True, stderr=subprocess.PIPE,
                                  text=True)
            self.assertEqual(done.returncode, 2, done.stderr)
            if os.path.exists("/dev/full"):
                with open("/dev/full", "w") as full:
                    done = subprocess.run([*scale_run, str(BIN_DIR), "--sizes", "100",
                                           "--out-dir", folder], stdout=full,
                                          stderr=subprocess.PIPE, text=True)
                self.assertEqual(done.returncode, 1, done.stderr)
                self.assertNotIn("Traceback", done.stderr)
            self.assertEqual(sorted(os.listdir(folder)), left)

        # A program that crashes fails the run, the others are still reported; an interrupt
        # ends the running program; neither leaves the generated files behind.
        for action, signum, status in (("crash", None, 1), ("sleep", signal.SIGTERM, 143),
                                       ("sleep", signal.SIGINT, 130)):
            with self.subTest(action=action, signum=signum), \
                    tempfile.TemporaryDirectory() as folder:
                bin_dir, work = os.path.join(folder, "bin"), os.path.join(folder, "work")
                os.mkdir(bin_dir)
                os.mkdir(work)
                for name in os.listdir(BIN_DIR):
                    os.symlink(BIN_DIR.resolve() / name, os.path.join(bin_dir, name))
                os.unlink(os.path.join(bin_dir, "keylist"))
                stand_in = standin(bin_dir, "keylist", action=action)
                child = subprocess.Popen([*scale_run, bin_dir, "--sizes", "3000", "--queries",
                                          "10", "--out-dir", work], stdout=subprocess.PIPE,
                                         stderr=subprocess.PIPE, text=True)
                if signum:
                    deadline = time.monotonic() + 20
                    while not os.path.exists(stand_in + ".runs.pid") and \
                            time.monotonic() < deadline:
                        time.sleep(0.05)
                    time.sleep(0.1)
                    with open(stand_in + ".runs.pid") as f:
                        pid = int(f.read())
                    child.send_signal(signum)
                out, err = child.communicate(timeout=20)
                self.assertEqual(child.returncode, status, out + err)
                self.assertNotIn("Traceback", err)
                self.assertEqual([name for name in os.listdir(work) if "scaling-" in name], [])
                if signum:
                    for _ in range(100):
                        if not running(pid):
                            break
                        time.sleep(0.02)
                    else:
                        self.fail(f"the stand-in {pid} outlived the run")
                else:
                    rows = {cells[1]: cells for cells in
                            ([c.strip() for c in line.split("|")[1:-1]]
                             for line in out.splitlines() if line.startswith("|  3,000"))}
                    self.assertEqual(list(rows)[:5], FIVE)
                    self.assertIn("status 139 (signal 11)", rows["keylist"])
                    self.assertIn("keylist ended with status 139", " ".join(out.split()))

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


class GivenProgramTest(unittest.TestCase):
    """Any program joins the comparison with --add, checked as its kind allows."""

    def test_given_programs_are_rows_held_to_their_kind(self):
        nearscan = str(BIN_DIR / "nearscan")
        for what, kind, program, agree, shown in [
            # Another carrier of a shared identifier, another place at the same distance.
            ("a right identifier program", "id",
             lambda f: standin(f, "g", "keyscan", {TWIN_A: TWIN_B}), "yes", []),
            ("a right nearest-place program", "coord",
             lambda f: standin(f, "g", "nearscan", {EAST: WEST, WEST: EAST}), "yes", []),
            ("a wrong identifier line", "id",
             lambda f: standin(f, "g", "keyscan", {TOKYO: "1850147: not found"}), "no",
             ["g (given) disagrees on 1 of 11 queries", "query 1850147", TOKYO,
              "misses what keyscan finds"]),
            ("a farther place", "coord",
             lambda f: standin(f, "g", "nearscan", {
                 SAO: "(-46.600000,-23.500000): Foo (Bar) (10.250000,20.500000)"}), "no",
             ["g (given) disagrees on 1 of 8 queries", "query -46.6 -23.5", SAO,
              "Foo (Bar)"]),
            ("too many lines", "coord",
             lambda f: given_script(f, "g", f"{{ cat; echo 1 1; }} | '{nearscan}' \"$1\""),
             "no", ["g (given) disagrees on 1 of 8 queries",
                    "answered 9 queries, but only 8 were asked"]),
            ("garbage", "coord", lambda f: given_script(f, "g", "echo 'all is well'"),
             "failed",
             ["g (given) printed output that cannot be read: line 1 is 'all is well'; "
              "expected the reading line"]),
            ("nothing", "id", lambda f: given_script(f, "g", "exit 0"), "failed",
             ["g (given) printed nothing on standard output"]),
            # nearscan skips every identifier line as no coordinate query: no answer at all
            ("a program of the other kind", "id", lambda f: standin(f, "g", "nearscan"),
             "no", ["g (given) disagrees on 11 of 11 queries", "answered 0 of 11 queries"]),
            ("coordinate lines for identifier queries", "id",
             lambda f: given_script(f, "g", f"sed 's/.*/0 0/' | '{nearscan}' \"$1\""),
             "failed", ["g (given) printed output that cannot be read", "expected a result "
                        "line of an identifier program"]),
            ("a program that cannot be started", "coord", unstartable, "failed",
             ["g (given)", "Exec format error"]),
        ]:
            with self.subTest(what), tempfile.TemporaryDirectory() as folder:
                path = program(folder)
                done = run_compare("--runs", "1", "--warmup", "0", "--add", f"g={path}:{kind}")
                self.assertEqual(done.returncode, 0 if agree == "yes" else 1,
                                 done.stdout + done.stderr)
                self.assertNotIn("Traceback", done.stderr)
                rows = table_rows(done.stdout)
                self.assertEqual(list(rows)[-1], "g")
                self.assertEqual(rows["g"][5], agree)
                words = " ".join(done.stdout.split())
                self.assertIn("|- given -", done.stdout)
                for text in shown:
                    self.assertIn(text, words)

    def test_a_given_program_in_the_verdicts_and_the_exports(self):
        # A label that a shell, gnuplot or a browser would read as code stays text.
        label = "my `id` $(touch x) 'q\" <b>&"
        with tempfile.TemporaryDirectory() as folder:
            path = standin(folder, "g", "keyhalving", factors=[1])
            exports = [os.path.join(folder, name) for name in ("c.json", "c.csv", "q.png")]
            done = run_compare("--runs", "2", "--warmup", "0", "--add", f"{label}={path}:id",
                               "--json", exports[0], "--csv", exports[1], "--plot", exports[2],
                               cwd=folder)
            self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
            words = " ".join(done.stdout.split())
            self.assertRegex(words, rf"(than|from) {re.escape(label)} \(given\)")
            document = json.loads(Path(exports[0]).read_text(encoding="utf-8"))
            row = document["comparisons"][0]["programs"][-1]
            self.assertEqual((row["program"], row["label"], row["given"], row["agree"],
                              row["strategy"]), (label, f"{label} (given)", True, "yes",
                                                 "given with --add"))
            self.assertEqual(document["options"]["given"], {label: {"path": path,
                                                                    "kind": "id"}})
            with open(exports[1], encoding="utf-8") as f:
                exported = list(csv.DictReader(f))
            self.assertEqual([(r["program"], r["given"]) for r in exported[-2:]],
                             [(exported[-2]["program"], "False"), (label, "True")])
            self.assertFalse(os.path.exists(os.path.join(folder, "x")))
            from compare import html_report
            page = html_report.table(tables.SUMMARY, [dict(r, runs=r["counted_runs"]) for r in
                                                      document["comparisons"][0]["programs"]])
            self.assertIn(f"<span class=group>given</span><span>{html.escape(label)}</span>",
                          page.replace("<span class=w>", "").replace("</span> ", " "))
            self.assertNotIn("<b>", page)

    def test_bad_add_values_are_refused(self):
        with tempfile.TemporaryDirectory() as folder:
            program = standin(folder, "g", "keyscan")
            text_file = os.path.join(folder, "notes.txt")
            Path(text_file).write_text("", encoding="utf-8")
            for given, message in [
                ("g", "--add takes LABEL=PATH:KIND with KIND id or coord"),
                (f"g={program}", "--add takes LABEL=PATH:KIND"),
                (f"g={program}:nearest", "--add takes LABEL=PATH:KIND"),
                (f"={program}:id", "the label is empty"),
                (f"a/b={program}:id", "holds a path separator"),
                (f"a\tb={program}:id", "holds a character that does not show as text"),
                (b"\xff=" + program.encode() + b":id", "does not show as text"),
                (f"keyscan={program}:id", "is already a program of the comparison"),
                (f"{LIBRARY_NAMES[0]}={program}:id", "is already a program"),
                ("g=:id", "names no program"),
                (f"g={folder}/missing:id", "does not exist"),
                (f"g={folder}:id", "is a folder"),
                (f"g={text_file}:id", "is not executable"),
            ]:
                with self.subTest(given=given):
                    done = subprocess.run(
                        [sys.executable, str(HERE / "compare.py"), "--bin-dir", str(BIN_DIR),
                         "--add", given], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                        cwd=folder)
                    err = done.stderr.decode(errors="replace")
                    self.assertEqual(done.returncode, 2, err)
                    self.assertIn(message, err)
                    self.assertNotIn("Traceback", err)
                    self.assertEqual(done.stdout, b"")
            for extra, message in [
                (["--add", f"g={program}:id", "--add", f"g={program}:coord"],
                 "is already another --add"),
                (["--add", f"g={program}:id", "--markdown", program],
                 f"--markdown {program} is the program g"),
            ]:
                with self.subTest(extra=extra):
                    done = run_compare(*extra)
                    self.assertEqual(done.returncode, 2, done.stderr)
                    self.assertIn(message, done.stderr)
                    self.assertEqual(done.stdout, "")


if __name__ == "__main__":
    unittest.main()
