"""The comparison on the built programs (compare.py): its plan of runs, its tables, its
exports and its verdict.

The built programs are looked up in the folder named by PLACE_BIN_DIR (default
build/release/bin).
"""

import csv
import importlib.util
import json
import math
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
import unittest.mock
from pathlib import Path

from compare import environment
from compare.runner import run_program
from compare.testing import (ADDED_BUILT, BIN_DIR, DATA, EAST, FIVE, HERE, ID_NAMES, LIBRARY_BUILT,
                             LIBRARY_NAMES, LIBRARY_ROWS, PROGRAM, SAO, TOKYO, TWIN_A, TWIN_B,
                             WEST, run_compare, standin, table_rows)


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
                    "speedup_text", "speedup", "speedup_low", "speedup_high", "best_library",
                    "library_speedup_text", "library_speedup", "library_speedup_low",
                    "library_speedup_high", "latency", "runs", "counted_runs"}
            self.assertEqual({frozenset(p) for p in programs}, {frozenset(programs[0])})
            self.assertLessEqual(keys, set(programs[0]))
            for p in programs:  # the tiny file's means may be 0, which gives no ratio
                twin = p["program"] in ("keyscan", "nearscan")
                self.assertEqual(p["speedup_text"] == "linear scan", twin, p["label"])
                self.assertEqual(p["speedup"] is None, p["speedup_text"] in ("linear scan", None))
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
            self.assertLessEqual({"speedup_low", "speedup_high", "speedup_text",
                                  "library_speedup_text", "library_speedup"}, set(exported[0]))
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
            # keyhash alone of the library so that it is the best library.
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
                rules = re.findall(r"^\|- (.+?) -+\|", done.stdout.split("Single lookups")[0],
                                   re.M)
                self.assertEqual(rules, (["library"] if extra[0] == "--library-only" else [])
                                 + (["added"] if ADDED_BUILT else []))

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


if __name__ == "__main__":
    unittest.main()
