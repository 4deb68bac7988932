"""refresh-figures reads two outputs that other code writes: the comparison's JSON export and
the benchmark binary's closing table. These tests hold the script to the real outputs, small,
so that a renamed key or a moved column fails here rather than in a five-minute refresh."""

import importlib.machinery
import importlib.util
import json
import os
import signal
import subprocess
import sys
import tempfile
import time
import unittest
from pathlib import Path

HERE = Path(__file__).resolve().parent
BIN = Path(os.environ.get("PLACE_BIN_DIR", HERE.parent / "build" / "release" / "bin"))


def load_script():
    loader = importlib.machinery.SourceFileLoader("refresh_figures", str(HERE / "refresh-figures"))
    spec = importlib.util.spec_from_loader("refresh_figures", loader)
    module = importlib.util.module_from_spec(spec)
    loader.exec_module(module)
    return module


refresh = load_script()


class RefreshFiguresTest(unittest.TestCase):
    def test_the_headlines_come_from_a_scaling_runs_export(self):
        with tempfile.TemporaryDirectory() as tmp:
            export = Path(tmp) / "scale.json"
            done = subprocess.run(
                # 200 queries: the identifier lookups here take about 0.05 µs, so each reads as
                # 1 µs only about once in 20, and with fewer queries a run can read 0 µs in all,
                # which gives no ratio.
                [sys.executable, str(refresh.COMPARE), "--scale", "--sizes", "300,600",
                 "--queries", "200", "--runs", "2", "--warmup", "0", "--bin-dir", str(BIN),
                 "--out-dir", tmp, "--json", str(export)],
                capture_output=True, text=True, stdin=subprocess.DEVNULL)
            self.assertEqual(done.returncode, 0, done.stderr[-2000:])
            document = json.loads(export.read_text())
            rows, records = refresh.scale_headlines(document)
        self.assertEqual(records, 600)  # the largest file, whatever the order
        # Every published ratio says its file and its query count.
        self.assertEqual(refresh.scale_queries_text(document),
                         "the file that `placegen --count 600 --seed 1` makes, with 200 "
                         "identifier and 200 coordinate queries generated for it")
        self.assertEqual(len(rows), 4)
        for what, against, figure in rows:
            # each figure is the comparison's own ratio text, never a missing value
            self.assertRegex(figure, r"^(\S+× (faster|slower)|not distinguishable)", what)
        # the faster of the identifier library programs
        self.assertRegex(rows[2][1], r"`(keyhash|keyswiss)`")
        # and of the nearest-place ones, either of which may lead at 600 places
        self.assertRegex(rows[3][1], r"`(nearflann|nearrtree)`")

    def test_a_scaling_run_without_a_program_or_a_ratio_is_refused(self):
        row = {"build": "current", "failure": None, "speedup_text": "9.0× faster",
               "best_library": "keyhash", "library_speedup_text": "1.5× slower than keyhash"}
        unmeasured = {**row, "program": "keyhalving", "speedup_text": None}
        for programs, message in [
            ([{"program": "keyhalving", "build": "current", "failure": "exit 1"}], "keyhalving"),
            ([unmeasured, {**row, "program": "nearsplit"}], "no ratio of `keyhalving`'s"),
        ]:
            with self.subTest(message=message), self.assertRaisesRegex(refresh.Failure, message):
                refresh.scale_headlines({"comparisons": [{"records": 10, "programs": programs}]})

    def test_a_signal_ends_the_measurement_and_leaves_nothing(self):
        # The comparison's keyscan waits, so that the signal comes while it runs.
        with tempfile.TemporaryDirectory() as tmp:
            bin_dir, temporary, out = (os.path.join(tmp, name) for name in ("bin", "tmp", "out"))
            for folder in (bin_dir, temporary, out):
                os.mkdir(folder)
            for name in os.listdir(BIN):
                if name != "keyscan":
                    os.symlink(BIN.resolve() / name, os.path.join(bin_dir, name))
            ready = os.path.join(tmp, "ready")
            stand_in = Path(bin_dir, "keyscan")
            stand_in.write_text(f"#!/bin/sh\necho $$ > '{ready}.tmp'\nmv '{ready}.tmp' "
                                f"'{ready}'\nexec sleep 60\n")
            stand_in.chmod(0o755)
            child = subprocess.Popen([sys.executable, str(HERE / "refresh-figures"),
                                      "--bin-dir", bin_dir, "--out-dir", out],
                                     stderr=subprocess.PIPE, text=True,
                                     env=dict(os.environ, TMPDIR=temporary))
            self.addCleanup(child.kill)
            deadline = time.monotonic() + 30
            while not os.path.exists(ready) and time.monotonic() < deadline:
                time.sleep(0.02)
            child.send_signal(signal.SIGTERM)
            _, err = child.communicate(timeout=60)
            self.assertEqual(child.returncode, 128 + signal.SIGTERM, err)
            self.assertIn("refresh-figures: interrupted", err)
            self.assertNotIn("Traceback", err)
            self.assertEqual((os.listdir(temporary), os.listdir(out)), ([], []))
            pid = int(Path(ready).read_text())  # ended and reaped with the comparison
            self.assertFalse(os.path.exists(f"/proc/{pid}"), "keyscan outlived the measurement")

    def test_the_benchmark_table_is_read(self):
        bench = BIN / "place_bench"
        if not bench.exists():
            self.skipTest("the benchmarks are not built (BUILD_BENCHMARKS)")
        done = subprocess.run(
            [str(bench), "--benchmark_filter=^(id_build|kd_build|load)/.*sample$"],
            capture_output=True, text=True, stdin=subprocess.DEVNULL)
        self.assertEqual(done.returncode, 0, done.stderr[-2000:])
        rows = {(r["task"], r["contender"]): r for r in refresh.parse_bench_table(done.stdout)}
        for task, contender, what, _ in refresh.BENCH_HEADLINES:
            if task == "id_lookup":
                continue  # not in this filter, to keep the test short
            self.assertIn((task, contender), rows, what)
            self.assertGreater(float(rows[(task, contender)]["ratio"]), 0)
        self.assertTrue(all(r["data"] == "sample" for r in rows.values()))

    def test_the_benchmarks_query_count_is_the_data_sets(self):
        source = (HERE.parent / "bench" / "bench_data.cpp").read_text(encoding="utf-8")
        self.assertIn(f"const int query_count = {refresh.BENCH_QUERIES};", source)

    def test_output_without_the_table_is_refused(self):
        with self.assertRaisesRegex(refresh.Failure, "no table"):
            refresh.parse_bench_table("Run on (15 X 2000 MHz CPU s)\nload/x 1 ms\n")


if __name__ == "__main__":
    unittest.main()
