"""Tests of the suite: the cache of generated data sets (made once, reused only when it is what
placegen makes, the folder's own files only), the options that name data sets, the matrices and
verdicts from measurements made up to show a fault, and one run of a tiny catalogue end to end
with a user's own file under a hostile name, its exports and its report.

The built programs and tools are looked up in the folder named by PLACE_BIN_DIR (default
build/release/bin).
"""

import csv
import json
import os
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import unittest.mock
from pathlib import Path

from compare import catalogue, measure, programs, rows as comparison_rows, suite, suite_matrix
from compare.runner import ToolError

HERE = Path(__file__).resolve().parent
BIN_DIR = Path(os.environ.get("PLACE_BIN_DIR",
                              HERE.parent / "build" / "release" / "bin")).absolute()
PLACEGEN = str(BIN_DIR / "placegen")
UNIFORM = next(m for m in catalogue.CATALOGUE if m.name == "uniform")
LISTED = programs.select(BIN_DIR)


def quiet(message: str) -> None:
    pass


class CacheTest(unittest.TestCase):
    def test_made_once_then_reused_and_made_again_when_it_is_not_what_placegen_makes(self):
        with tempfile.TemporaryDirectory() as folder:
            cache = catalogue.open_cache(Path(folder) / "cache")
            said = []
            sets = catalogue.catalogue_sets(["uniform"], PLACEGEN, cache, 300, 4, "", said.append)
            path = Path(sets[0].path)
            self.assertEqual((path.name, sets[0].size, sets[0].layout),
                             ("uniform-300-seed4.tsv", 300, "uniform"))
            made = path.read_bytes()
            catalogue.catalogue_sets(["uniform"], PLACEGEN, cache, 300, 4, "", said.append)
            self.assertIn("from the cache", said[-1])
            # Each is refused: a changed byte, a manifest of other options, a file cut short
            # with its manifest rewritten to match (the first places are made again).
            spoiled = [
                lambda: path.write_bytes(made[:-2] + b"9\n"),
                lambda: (path.with_suffix(".json")).write_text(
                    path.with_suffix(".json").read_text().replace('"seed": 4', '"seed": 5')),
            ]
            for spoil in spoiled:
                spoil()
                self.assertFalse(catalogue.trusted(PLACEGEN, cache, UNIFORM, 300, 4))
                catalogue.catalogue_sets(["uniform"], PLACEGEN, cache, 300, 4, "", said.append)
                self.assertIn("making", said[-1])
                self.assertEqual(path.read_bytes(), made)
            other = subprocess.run([PLACEGEN, "--count", "300", "--seed", "9", "--layout",
                                    "uniform"], capture_output=True, check=True).stdout
            path.write_bytes(other)
            manifest = json.loads(path.with_suffix(".json").read_text())
            manifest["sha256"] = catalogue._sha256(path)
            manifest["bytes"] = len(other)
            path.with_suffix(".json").write_text(json.dumps(manifest))
            self.assertFalse(catalogue.trusted(PLACEGEN, cache, UNIFORM, 300, 4),
                             "a manifest that matches bytes placegen does not make")

    def test_the_folder_is_the_suites_own_and_a_planted_link_is_not_written_through(self):
        with tempfile.TemporaryDirectory() as folder:
            foreign = Path(folder) / "foreign"
            foreign.mkdir()
            (foreign / "notes.txt").write_text("mine")
            with self.assertRaisesRegex(catalogue.CacheError, "did not make"):
                catalogue.open_cache(foreign)
            self.assertEqual(os.listdir(foreign), ["notes.txt"])

            cache = catalogue.open_cache(Path(folder) / "new")
            self.assertEqual(os.listdir(cache), [catalogue.MARKER])
            target = Path(folder) / "precious.tsv"
            target.write_text("precious")
            (cache / "uniform-50-seed1.tsv").symlink_to(target)
            catalogue.catalogue_sets(["uniform"], PLACEGEN, cache, 50, 1, "", quiet)
            self.assertEqual(target.read_text(), "precious")
            self.assertFalse((cache / "uniform-50-seed1.tsv").is_symlink())
            self.assertEqual(catalogue.open_cache(cache), cache, "a marked folder is reused")

    def test_a_maker_that_stops_part_way_leaves_nothing_in_the_cache(self):
        with tempfile.TemporaryDirectory() as folder:
            cache = catalogue.open_cache(Path(folder) / "cache")
            # A placegen that writes half a file beside its output and dies, as one ended by
            # an interrupt does.
            fake = Path(folder, "placegen")
            fake.write_text("#!/bin/sh\nwhile [ \"$1\" != --output ]; do shift; done\n"
                            "echo half > \"$2.tmp\"; kill -9 $$\n")
            fake.chmod(0o755)
            with self.assertRaises(ToolError):
                catalogue.make(str(fake), cache, UNIFORM, 50, 1)
            self.assertEqual(os.listdir(cache), [catalogue.MARKER])

    def test_the_default_folder_follows_xdg_cache_home_only_when_it_is_absolute(self):
        # A relative one would put the cache in whatever folder the suite runs from; the
        # base directory rules say to ignore it.
        home = os.path.join(os.path.expanduser("~"), ".cache", "place-compare", "suite")
        for value, expected in [("/var/cache/me", "/var/cache/me/place-compare/suite"),
                                ("", home), ("relative", home), ("./x", home)]:
            with self.subTest(value=value), \
                    unittest.mock.patch.dict(os.environ, {"XDG_CACHE_HOME": value}):
                self.assertEqual(str(catalogue.default_cache_dir()), expected)

    def test_a_planted_pipe_is_not_waited_on(self):
        # A manifest that is a named pipe would block its reader until someone writes to it:
        # the run would hang instead of making the data set again.
        with tempfile.TemporaryDirectory() as folder:
            cache = catalogue.open_cache(Path(folder) / "cache")
            catalogue.catalogue_sets(["uniform"], PLACEGEN, cache, 50, 1, "", quiet)
            manifest = cache / "uniform-50-seed1.json"
            manifest.unlink()
            os.mkfifo(manifest)
            check = ("from pathlib import Path; from compare import catalogue; "
                     f"print(catalogue.trusted({PLACEGEN!r}, Path({str(cache)!r}), "
                     "catalogue.CATALOGUE[1], 50, 1))")
            try:
                done = subprocess.run([sys.executable, "-c", check], capture_output=True,
                                      text=True, cwd=HERE.parent, timeout=30)
            except subprocess.TimeoutExpired:
                self.fail("the suite waited on a pipe in its cache")
            self.assertEqual(done.stdout, "False\n", done.stderr)
            catalogue.catalogue_sets(["uniform"], PLACEGEN, cache, 50, 1, "", quiet)
            self.assertTrue(catalogue.trusted(PLACEGEN, cache, UNIFORM, 50, 1))


class DatasetOptionTest(unittest.TestCase):
    def test_each_bad_dataset_says_what_is_wrong(self):
        with tempfile.TemporaryDirectory() as folder:
            places = os.path.join(folder, "p.tsv")
            Path(places).write_text("x\n")
            cases = [("towns", "NAME=PATH"), ("=p.tsv", "the name is empty"),
                     ("uniform=" + places, "a data set of the catalogue"),
                     ("mine=" + places, "another --dataset"),
                     ("a\tb=" + places, "does not show as text"),
                     ("a,b=" + places, "a comma"), ("towns=", "names no file"),
                     # --datasets strips the names it is given: this one could not be chosen.
                     (" towns=" + places, "begins or ends with a space"),
                     ("towns =" + places, "begins or ends with a space"),
                     ("  =" + places, "begins or ends with a space"),
                     ("towns=" + folder + "/missing", "cannot read"),
                     ("towns=" + folder, "is a folder")]
            for item, message in cases:
                with self.subTest(item=item), self.assertRaisesRegex(ValueError, message):
                    catalogue.parse_dataset(item, list(catalogue.CATALOGUE_NAMES) + ["mine"])
            odd = os.path.join(folder, "odd=name.tsv")
            Path(odd).write_text("x\n")
            self.assertEqual(catalogue.parse_dataset("my=" + odd, []), ("my", odd))
        self.assertEqual(catalogue.chosen("mine,uniform,sample", ["mine"]),
                         ["sample", "uniform", "mine"])
        with self.assertRaisesRegex(ValueError, "'nowhere'"):
            catalogue.chosen("uniform,nowhere", [])


def comparison(times: dict, agree: dict = None):
    """rows.Comparison of made-up runs: program -> its time per lookup in each round."""
    contenders = []
    for name, means in times.items():
        runs = [{"round": k, "queries": 10, "mean_query_us": mean, "reading_ms": 1,
                 "building_ms": 2, "total_query_us": mean * 10, "peak_kib": 4096}
                for k, mean in enumerate(means, 1)]
        contenders.append(measure.Contender(LISTED.by_name(name), "current", name, runs=runs,
                                            agree=(agree or {}).get(name, "yes")))
    m = measure.Measurement(contenders, [], 100, {"id": 10, "coord": 10},
                            twins=programs.linear_twins([c.program for c in contenders]), runs=3)
    return comparison_rows.build(m)


def dataset(name: str) -> catalogue.DataSet:
    return catalogue.DataSet(name, "/nowhere", "uniform", 1, 1000)


class MatrixTest(unittest.TestCase):
    def test_cells_are_paired_ratios_to_the_fastest_agreeing_program(self):
        # keyhalving is fastest by its times but its answers are wrong: keyhash wins.
        first = comparison({"keyscan": [40, 44, 38], "keyhalving": [1, 1, 1],
                            "keyhash": [2, 2, 2]}, {"keyhalving": "no"})
        second = comparison({"keyscan": [10, 10, 10], "keyhalving": [1.0, 1.2, 1.1],
                             "keyhash": [3.0, 3.6, 3.3]})
        mode = catalogue.QUERY_MODES[0]
        measured = [suite_matrix.Measured(dataset("alpha"), mode, first),
                    suite_matrix.Measured(dataset("beta"), mode, second)]
        cols = suite_matrix.columns(measured, "id")
        self.assertEqual([c.fastest for c in cols], ["keyhash", "keyhalving"])
        self.assertEqual([suite_matrix.time_cell(cols[0].cells[p])
                          for p in ("keyscan", "keyhalving", "keyhash")],
                         ["20", "wrong", "best"])
        self.assertEqual(suite_matrix.time_cell(cols[1].cells["keyhash"], wide=True), "3.0")
        self.assertEqual(suite_matrix.time_cell(cols[0].cells["keyscan"], wide=True),
                         "20 (19–22)")
        v = suite_matrix.verdict(cols, "id")
        self.assertEqual((v["fastest"], v["wins"], v["columns"]), ("keyhash", 1, 2))
        # Of two programs with one win each, keyhalving answered wrong in one column.
        self.assertEqual(v["text"], "identifier look-ups: keyhash fastest on 1 of 2; "
                         "keyhalving on beta present, 3.0× faster")

    def test_the_default_catalogue_fits_80_columns_and_a_long_name_gets_a_key(self):
        times = {"keyscan": [900, 950, 920], "keylist": [300, 310, 305],
                 "keyhalving": [2.0, 2.1, 2.2], "keyhash": [1.0, 1.0, 1.1],
                 "keyeytzinger": [1.5, 1.4, 1.6]}
        names = list(catalogue.CATALOGUE_NAMES) + ["a much longer name of a file"]
        measured = [suite_matrix.Measured(d, mode, comparison(times))
                    for d in map(dataset, names) for mode in catalogue.QUERY_MODES]
        text = suite_matrix.text_report(measured[:10], [], [])
        self.assertLessEqual(max(map(len, text.splitlines())), 80, text)
        self.assertIn("keyhash fastest on 10 of 10", text)
        for name in catalogue.CATALOGUE_NAMES:
            self.assertIn(name, text)
        longer = suite_matrix.text_report(measured, [], [])
        self.assertIn("d1 = a much longer name of a file", longer)

    def test_a_key_is_never_the_name_of_another_data_set(self):
        times = {"keyscan": [9, 9, 9], "keyhash": [1, 1, 1]}
        names = ["d1", "a much longer name of a file", "d2", "an even longer name of a file"]
        measured = [suite_matrix.Measured(dataset(n), catalogue.QUERY_MODES[0],
                                          comparison(times)) for n in names]
        labels = suite_matrix.dataset_labels(suite_matrix.columns(measured, "id"), 8)
        self.assertEqual((labels["d1"], labels["d2"]), ("d1", "d2"))
        self.assertEqual(len(set(labels.values())), len(names), labels)

    def test_the_json_names_a_users_file_as_given_not_the_copy_measured(self):
        # A pipe is measured from a copy in the run's temporary folder, gone after the run.
        mine = catalogue.DataSet("mine", "/tmp/suite-x/given-0.tsv", None, None, 1000, True)
        times = {"keyscan": [9, 9, 9], "keyhash": [1, 1, 1]}
        measured = [suite_matrix.Measured(d, catalogue.QUERY_MODES[0], comparison(times))
                    for d in (dataset("uniform"), mine)]
        settings = suite.Settings(BIN_DIR, "cache", 1000, 1, 10, ["uniform", "mine"],
                                  {"mine": "/dev/fd/63"}, 3, 0, 0, False)
        shown = suite.documents(settings, measured, [], {})["inputs"]["suite"]["datasets"]
        self.assertEqual([d["path"] for d in shown], ["/nowhere", "/dev/fd/63"])

    def test_a_flip_names_the_column_and_the_paired_ratio_with_its_range(self):
        mode = catalogue.QUERY_MODES[1]
        slow_grid = comparison({"nearscan": [50, 50, 50], "nearflann": [1, 1, 1],
                                "neargrid": [3, 3, 3]})
        fast_grid = comparison({"nearscan": [50, 50, 50], "nearflann": [3.0, 2.6, 3.4],
                                "neargrid": [1, 1, 1]})
        close = comparison({"nearscan": [50, 50, 50], "nearflann": [1.0, 0.8, 1.3],
                            "neargrid": [0.9, 0.9, 1.1]})
        measured = [suite_matrix.Measured(dataset(n), mode, c) for n, c in
                    (("clustered", slow_grid), ("gazetteer", slow_grid),
                     ("uniform", fast_grid), ("sample", close))]
        v = suite_matrix.verdict(suite_matrix.columns(measured, "coord"), "coord")
        self.assertEqual(v["text"], "nearest-place look-ups: nearflann fastest on 2 of 4; "
                         "neargrid on uniform uniform, 3.0× faster (2.6–3.4); not "
                         "distinguishable from nearflann on sample uniform (neargrid)")


def run_compare(args: list, cwd: str) -> subprocess.CompletedProcess:
    return subprocess.run([sys.executable, str(HERE / "compare.py"), "--bin-dir", str(BIN_DIR),
                           *args], capture_output=True, text=True, cwd=cwd, timeout=300)


class SuiteRunTest(unittest.TestCase):
    def test_a_tiny_catalogue_with_a_users_file_end_to_end(self):
        with tempfile.TemporaryDirectory() as folder:
            mine = os.path.join(folder, "mine.tsv")
            subprocess.run([PLACEGEN, "--count", "150", "--layout", "gazetteer", "--output",
                            mine], check=True)
            name = "it's `touch pwned` <b>$HOME</b>"
            args = ["--suite", "--size", "200", "--queries", "20", "--runs", "1",
                    "--warmup", "0", "--datasets", f"duplicates,{name}",
                    "--dataset", f"{name}={mine}", "--cache", "cache",
                    "--json", "s.json", "--csv", "s.csv", "--markdown", "s.md",
                    "--report", "report"]
            done = run_compare(args, folder)
            self.assertEqual(done.returncode, 0, done.stderr)
            self.assertIn("making duplicates-200-seed1.tsv", done.stderr)
            lines = done.stdout.splitlines()
            self.assertLessEqual(max(map(len, lines)), 80, done.stdout)
            self.assertIn("identifier look-ups: time per lookup", done.stdout)
            self.assertIn("nearest-place look-ups: build ms and peak MiB", done.stdout)
            self.assertIn(f"d1 = {name}", done.stdout)
            self.assertEqual(Path(folder, "s.md").read_text(), done.stdout)

            document = json.loads(Path(folder, "s.json").read_text())
            suite_rows = document["suite"]["rows"]
            self.assertEqual({r["dataset"] for r in suite_rows}, {"duplicates", name})
            self.assertEqual({r["mode"] for r in suite_rows},
                             {"present", "absent", "near", "uniform"})
            dup = next(r for r in suite_rows if r["dataset"] == "duplicates")
            self.assertEqual((dup["dataset_size"], dup["dataset_layout"], dup["dataset_seed"]),
                             (200, "duplicates", 1))
            for key in ("mean_query_us_low", "speedup", "vs_fastest", "peak_kib", "latency"):
                self.assertIn(key, dup)
            self.assertEqual(len(document["comparisons"]), 4)
            with open(os.path.join(folder, "s.csv"), newline="") as f:
                table = list(csv.DictReader(f))
            self.assertEqual(len(table), len(suite_rows))

            page = Path(folder, "report", "index.html").read_text()
            self.assertNotIn("<b>$HOME</b>", page)
            self.assertIn("&lt;b&gt;$HOME&lt;/b&gt;", page)
            self.assertFalse(os.path.exists(os.path.join(folder, "pwned")))
            again = run_compare(args[:-2] + ["--force"], folder)
            self.assertEqual(again.returncode, 0, again.stderr)
            self.assertIn("duplicates-200-seed1.tsv from the cache", again.stderr)

    def test_an_interrupt_mid_run_leaves_the_cache_whole_and_no_temporary_file(self):
        with tempfile.TemporaryDirectory() as folder:
            temporary, ready = os.path.join(folder, "tmp"), os.path.join(folder, "ready")
            os.mkdir(temporary)
            stand_in = os.path.join(folder, "keylist")
            Path(stand_in).write_text(f"#!/bin/sh\necho $$ > '{ready}'\nexec sleep 60\n")
            os.chmod(stand_in, 0o755)
            child = subprocess.Popen(
                [sys.executable, str(HERE / "compare.py"), "--bin-dir", str(BIN_DIR), "--suite",
                 "--size", "100", "--datasets", "uniform", "--cache", "cache",
                 "--program", f"keylist={stand_in}"],
                cwd=folder, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                env=dict(os.environ, TMPDIR=temporary))
            try:
                deadline = time.monotonic() + 60
                while not os.path.exists(ready) and time.monotonic() < deadline:
                    time.sleep(0.02)
                child.send_signal(signal.SIGINT)
                out, err = child.communicate(timeout=30)
            finally:
                if child.poll() is None:
                    child.kill()
                    child.wait()
            self.assertEqual(child.returncode, 130, err)
            self.assertIn("interrupted", err)
            self.assertEqual(os.listdir(temporary), [])
            self.assertEqual(sorted(os.listdir(os.path.join(folder, "cache"))),
                             [catalogue.MARKER, "uniform-100-seed1.json",
                              "uniform-100-seed1.tsv"])

    def test_a_wrong_place_file_given_as_a_pipe_is_refused_as_a_file_is(self):
        # With the reader's words and status 2, naming the given path, before any measurement
        # and before the catalogue's data sets are made.
        read, write = os.pipe()
        feeder = threading.Thread(target=lambda: (os.write(write, b"junk\n1\n"),
                                                  os.close(write)))
        feeder.start()
        with tempfile.TemporaryDirectory() as folder:
            try:
                done = subprocess.run(
                    [sys.executable, str(HERE / "compare.py"), "--bin-dir", str(BIN_DIR),
                     "--suite", "--size", "200", "--cache", os.path.join(folder, "cache"),
                     "--datasets", "uniform,bad", "--dataset", f"bad=/dev/fd/{read}"],
                    capture_output=True, text=True, pass_fds=(read,),
                    timeout=300)
            finally:
                feeder.join()
                os.close(read)
            self.assertEqual(done.returncode, 2, done.stderr)
            self.assertIn(f"compare: /dev/fd/{read} does not start with the place file header",
                          done.stderr)
            self.assertEqual(done.stdout, "")
            self.assertEqual(os.listdir(os.path.join(folder, "cache")), [catalogue.MARKER])

    def test_a_users_file_that_no_query_can_be_drawn_from_is_refused_before_any_run(self):
        header = Path(HERE.parent, "sample", "places.tsv").read_text().split("\n")[0] + "\n"
        no_number = header + "".join(f"p{i}\t\t\t{i}\t\t\tnan\tinf" + "\t" * 16 + "\n"
                                     for i in range(5))
        for content, said in [(header, "holds no places"),
                              (no_number, "holds no place with numeric coordinates")]:
            with self.subTest(said=said), tempfile.TemporaryDirectory() as folder:
                Path(folder, "mine.tsv").write_text(content)
                done = run_compare(["--suite", "--size", "200", "--cache", "cache",
                                    "--datasets", "uniform,mine", "--dataset", "mine=mine.tsv",
                                    "--queries", "10", "--runs", "1", "--warmup", "0"], folder)
                self.assertEqual(done.returncode, 2, done.stderr)
                self.assertRegex(done.stderr, f"compare: --dataset mine: .*mine.tsv {said}")
                self.assertNotIn("suite-", done.stderr)  # no temporary path
                self.assertEqual(done.stdout, "")
                self.assertEqual(os.listdir(os.path.join(folder, "cache")), [catalogue.MARKER])

    def test_options_of_the_other_modes_and_bad_names_are_refused_before_anything_runs(self):
        cases = [(["--size", "10"], "an option of the suite"),
                 (["--suite", "--places", "p.tsv"], "not used with --suite"),
                 (["--suite", "--scale"], "two modes"),
                 (["--suite", "--datasets", "everything"], "--datasets takes names"),
                 (["--suite", "--size", "0"], "--size takes a whole number")]
        with tempfile.TemporaryDirectory() as folder:
            for args, message in cases:
                with self.subTest(args=args):
                    done = run_compare(args, folder)
                    self.assertEqual(done.returncode, 2, done.stderr)
                    self.assertIn(message, done.stderr)
            Path(folder, "foreign").mkdir()
            Path(folder, "foreign", "x").write_text("x")
            done = run_compare(["--suite", "--cache", "foreign", "--datasets", "sample"],
                               folder)
            self.assertEqual(done.returncode, 2, done.stderr)
            self.assertIn("did not make", done.stderr)
            self.assertEqual(os.listdir(os.path.join(folder, "foreign")), ["x"])

            # A user's file in the cache, under a name that the suite makes again there.
            cache = catalogue.open_cache(Path(folder, "cache"))
            mine = cache / "uniform-200-seed1.tsv"
            mine.write_bytes(Path(HERE.parent, "sample", "places.tsv").read_bytes())
            for given in (mine, Path(folder, "link.tsv")):
                if given != mine:
                    given.symlink_to(mine)
                with self.subTest(given=given.name):
                    done = run_compare(["--suite", "--size", "200", "--cache", "cache",
                                        "--datasets", "uniform,mine",
                                        "--dataset", f"mine={given}"], folder)
                    self.assertEqual(done.returncode, 2, done.stderr)
                    self.assertIn("lies in the cache folder", done.stderr)
                    self.assertEqual(mine.read_bytes(),
                                     Path(HERE.parent, "sample", "places.tsv").read_bytes())


if __name__ == "__main__":
    unittest.main()
