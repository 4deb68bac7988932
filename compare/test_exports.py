"""The exports' columns and keys, which come from the rows and the table of figures."""

import csv
import json
import os
import re
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

from compare import exports, measure, programs, rows as comparison_rows
from compare.figures import FIGURES

HERE = Path(__file__).resolve().parent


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


def sketch_names() -> set:
    """The quoted names of the README's sketch of the JSON export, its comments left out."""
    readme = (HERE.parent / "README.md").read_text(encoding="utf-8")
    block = re.search(r"```\n(\{\"environment\".*?)```", readme, re.S)[1]
    return set(re.findall(r'"([^"]+)"', re.sub(r"#.*", "", block)))


def export_names(value, data_keys=("programs", "given", "histogram")) -> set:
    """Every key of a JSON export, but those of the objects whose keys are data (program names,
    labels, lookup times)."""
    names = set()
    if isinstance(value, dict):
        for key, inner in value.items():
            names.add(key)
            if key in data_keys and isinstance(inner, dict):
                for each in inner.values():  # {label: {"path", "kind"}}
                    names |= export_names(each, ())
            else:
                names |= export_names(inner, data_keys)
    elif isinstance(value, list):
        for each in value:
            names |= export_names(each, data_keys)
    return names


class JsonSketchTest(unittest.TestCase):
    def test_the_readmes_sketch_names_every_key_of_a_real_export(self):
        bin_dir = os.environ.get("PLACE_BIN_DIR", str(HERE.parent / "build" / "release" / "bin"))
        with tempfile.TemporaryDirectory() as folder:
            export = os.path.join(folder, "run.json")
            # With a baseline and a given program that fails, so that every part is there.
            done = subprocess.run(
                [sys.executable, str(HERE / "compare.py"), "--bin-dir", bin_dir,
                 "--baseline-bin-dir", bin_dir, "--runs", "2", "--warmup", "0",
                 "--add", "false=/bin/false:id", "--json", export],
                capture_output=True, text=True, stdin=subprocess.DEVNULL)
            self.assertEqual(done.returncode, 1, done.stderr)  # the given program failed
            document = json.loads(Path(export).read_text(encoding="utf-8"))
        found, sketched = export_names(document), sketch_names()
        self.assertEqual((found - sketched, sketched - found), (set(), set()))


if __name__ == "__main__":
    unittest.main()
