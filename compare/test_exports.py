"""The exports' columns and keys, which come from the rows and the table of figures."""

import csv
import os
import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

import exports  # noqa: E402
import measure  # noqa: E402
import rows as comparison_rows  # noqa: E402
from figures import FIGURES  # noqa: E402
import programs  # noqa: E402


def two_programs() -> list:
    """The rows of keyscan and keyhalving, each timed in two rounds."""
    listed = programs.select()
    contenders = [measure.Contender(listed.by_name(name), "current", name, agree="yes",
                                    runs=[{"round": k, **{f.key: mean * k for f in FIGURES}}
                                          for k in (1, 2)])
                  for name, mean in (("keyscan", 9.0), ("keyhalving", 1.0))]
    m = measure.Measurement(contenders, [], 10, {"id": 10, "coord": 10}, twins=listed.twins)
    return comparison_rows.build(m).rows


class CsvTest(unittest.TestCase):
    def test_every_row_key_is_a_column_or_left_out_by_name(self):
        rows = two_programs()
        self.assertEqual(set(rows[0]) - exports.CSV_LEFT_OUT, set(exports.CSV_COLUMNS))
        for figure in FIGURES:
            self.assertIn(figure.key, exports.CSV_COLUMNS)
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "rows.csv")
            exports.write_csv(path, rows)
            with open(path, encoding="utf-8") as f:
                written = list(csv.DictReader(f))
        self.assertEqual([(r["program"], r["speedup"]) for r in written],
                         [("keyscan", ""), ("keyhalving", "9.0")])

    def test_a_new_row_key_stops_the_csv_instead_of_vanishing(self):
        rows = [dict(row, novel=1) for row in two_programs()]
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "rows.csv")
            with self.assertRaisesRegex(ValueError, "novel"):
                exports.write_csv(path, rows)
            self.assertEqual(os.listdir(folder), [])


if __name__ == "__main__":
    unittest.main()
