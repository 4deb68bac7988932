"""Tests that a file grown past its limit (ulimit -f) ends the run, however the limit is met:
by the comparison's own write (the kernel's SIGXFSZ, which Python ignores unless told) or by a
tool that it started; either way nothing is left behind, no file and no process. What every
other ending signal sent from outside does is in test_processes.py (SignalTest).

The built programs are looked up in the folder named by PLACE_BIN_DIR (default
build/release/bin).
"""

import os
import resource
import signal
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

from compare.testing import BIN_DIR, DATA, MarkedProcesses

HERE = Path(__file__).resolve().parent


LIMIT = 8 * 1024  # bytes a file may hold: more than a program's output on DATA, less than
#                   the JSON export of a comparison on it or a place file of 3,000 places


def limited():
    resource.setrlimit(resource.RLIMIT_FSIZE, (LIMIT, LIMIT))


class FileSizeLimitTest(MarkedProcesses):
    def test_a_file_past_its_limit_ends_the_run_and_leaves_nothing(self):
        compare = str(HERE / "compare.py")
        given = ["--places", str(DATA / "places.tsv"), "--id-queries",
                 str(DATA / "id_queries.txt"), "--coord-queries", str(DATA / "coord_queries.txt")]
        # (what grows past the limit, the command with OUT for the output folder, its status)
        for what, command, status in [
            ("the JSON export", [compare, *given, "--json", "OUT/c.json"],
             128 + signal.SIGXFSZ),
            ("the report's page", [compare, *given, "--report", "OUT/report"],
             128 + signal.SIGXFSZ),
            ("placegen's place file", [compare, "--scale", "--sizes", "3000", "--queries",
                                       "10", "--out-dir", "OUT"], 1),
        ]:
            with self.subTest(what=what), tempfile.TemporaryDirectory() as folder:
                temporary, out = os.path.join(folder, "tmp"), os.path.join(folder, "out")
                os.mkdir(temporary)
                os.mkdir(out)
                done = subprocess.run(
                    [sys.executable, *[a.replace("OUT", out) for a in command], "--bin-dir",
                     str(BIN_DIR), "--runs", "1", "--warmup", "0", "--no-library"],
                    capture_output=True, text=True, preexec_fn=limited,
                    env=dict(self.env, TMPDIR=temporary))
                self.assertEqual(done.returncode, status, done.stderr)
                self.assertNotIn("Traceback", done.stderr)
                self.assertEqual((os.listdir(temporary), os.listdir(out)), ([], []))
        self.assertNothingLeftRunning()


if __name__ == "__main__":
    unittest.main()
