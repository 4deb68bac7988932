"""Programs given on the command line (--add): their rows, their checks, and the values refused.

The built programs are looked up in the folder named by PLACE_BIN_DIR (default
build/release/bin).
"""

import csv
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

from compare import tables
from compare.testing import (BIN_DIR, EAST, HERE, LIBRARY_NAMES, SAO, TOKYO, TWIN_A, TWIN_B, WEST,
                             given_script, run_compare, standin, table_rows, unstartable)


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
