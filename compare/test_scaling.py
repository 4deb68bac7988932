"""The scaling mode of the comparison (--scale).

The built programs are looked up in the folder named by PLACE_BIN_DIR (default
build/release/bin).
"""

import csv
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest
import unittest.mock
from pathlib import Path

from compare.testing import (ADDED_BUILT, BIN_DIR, FIVE, HERE, LIBRARY_BUILT, NAMES, find_chromium,
                             look_at_page, running, standin)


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
                seen = look_at_page(self, os.path.join(folder, "report"))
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


if __name__ == "__main__":
    unittest.main()
