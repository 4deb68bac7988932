"""Tests that a signal that ends the picture tools while gnuplot draws leaves nothing behind:
no temporary picture beside the ones asked for, and no gnuplot still running. A stand-in
gnuplot, first on the PATH, says that it has started and waits, so that the signal comes
while a picture is being drawn.

The built programs are looked up in the folder named by PLACE_BIN_DIR (default
build/release/bin).
"""

import os
import signal
import subprocess
import sys
import tempfile
import time
import unittest
from pathlib import Path

from pictures.testing import running

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent
BIN_DIR = Path(os.environ.get("PLACE_BIN_DIR", ROOT / "build" / "release" / "bin")).absolute()
PLACES = ROOT / "sample" / "places.tsv"


class TerminationTest(unittest.TestCase):
    def test_a_signal_while_drawing_leaves_nothing(self):
        tools = {
            "search": [str(HERE / "pictures.py"), "search", str(PLACES), "--query", "2 48",
                       "--out-dir", "OUT", "--bin-dir", str(BIN_DIR)],
            "probes": [str(HERE / "pictures.py"), "probes", str(PLACES), "--id", "2950159",
                       "--out-dir", "OUT", "--bin-dir", str(BIN_DIR)],
            "map": [str(HERE / "place_map.py"), str(PLACES), "OUT/map.png"],
        }
        cases = [(tool, signum) for tool in tools
                 for signum in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP, signal.SIGABRT)]
        with tempfile.TemporaryDirectory() as folder:
            started = []
            for tool, signum in cases:  # all at once, each with its own gnuplot
                case = os.path.join(folder, f"{tool}-{signum}")
                out, path = os.path.join(case, "out"), os.path.join(case, "bin")
                os.makedirs(out)
                os.mkdir(path)
                ready = os.path.join(case, "ready")
                stand_in = Path(path, "gnuplot")
                stand_in.write_text(f"#!/bin/sh\necho $$ > '{ready}.tmp'\n"
                                    f"mv '{ready}.tmp' '{ready}'\nexec sleep 60\n")
                stand_in.chmod(0o755)
                child = subprocess.Popen(
                    [sys.executable, *[a.replace("OUT", out) for a in tools[tool]]],
                    stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                    env=dict(os.environ, PATH=f"{path}:{os.environ['PATH']}"))
                self.addCleanup(child.kill)
                started.append((tool, signum, child, ready, out))
            for tool, signum, child, ready, out in started:
                deadline = time.monotonic() + 30
                while not os.path.exists(ready) and time.monotonic() < deadline:
                    time.sleep(0.02)
                child.send_signal(signum)
            for tool, signum, child, ready, out in started:
                with self.subTest(tool=tool, signal=signal.Signals(signum).name):
                    _, err = child.communicate(timeout=30)
                    self.assertEqual(child.returncode, 128 + signum, err)
                    self.assertIn("interrupted", err)
                    self.assertNotIn("Traceback", err)
                    self.assertEqual(os.listdir(out), [])
                    gnuplot = int(Path(ready).read_text())
                    deadline = time.monotonic() + 2
                    while running(gnuplot) and time.monotonic() < deadline:
                        time.sleep(0.02)
                    self.assertFalse(running(gnuplot), "gnuplot outlived the tool")


if __name__ == "__main__":
    unittest.main()
