"""The verdict lines that the rows say per kind of query (rows.py).

The built programs are looked up in the folder named by PLACE_BIN_DIR (default
build/release/bin).
"""

import os
import unittest
import unittest.mock

from compare import tables
from compare import rows as comparison_rows
from compare.testing import measured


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
                self.assertEqual(tables.verdict_lines(found), lines)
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
            for columns, width in [("120", 100), ("90", 90), ("40", 80), ("", 100), ("x", 100),
                                   ("0", 100), ("-90", 100), ("9" * 40, 100), (" 90", 100),
                                   ("²", 100), ("٩٠", 100), ("9.5", 100)]:
                with self.subTest(COLUMNS=columns), unittest.mock.patch.dict(
                        os.environ, {"COLUMNS": columns}):
                    self.assertEqual(tables.page_width([devnull]), width)

    def test_a_disagreeing_row_gets_no_ratio(self):
        m = measured({"keyscan": [9, 9], "keylist": [3, 3], "keyhalving": [1, 1],
                      "keyhash": [1, 2]}, ("keylist", "keyhash"))
        rows = {r["program"]: r for r in comparison_rows.summary_rows(m)}
        self.assertEqual([rows["keylist"][k]
                          for k in ("speedup_text", "speedup", "library_speedup_text")],
                         [None, None, None])
        # nor does it stand as the best library for the others
        self.assertEqual((rows["keyhalving"]["best_library"],
                          rows["keyhalving"]["library_speedup_text"]), (None, None))
        self.assertEqual(rows["keyhalving"]["speedup_text"], "9.0× faster")


if __name__ == "__main__":
    unittest.main()
