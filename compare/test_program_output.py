"""The reading of what one program printed (program_output.py).

The built programs are looked up in the folder named by PLACE_BIN_DIR (default
build/release/bin).
"""

import unittest
import unittest.mock

from compare.program_output import OutputError, parse_answer, parse_run_output
from compare.testing import DATA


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


if __name__ == "__main__":
    unittest.main()
