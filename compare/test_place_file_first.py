"""Tests that a place file that the programs' reader refuses is refused before anything runs,
with the reader's own message and status 2, whatever options come with it.

The built programs are looked up in the folder named by PLACE_BIN_DIR (default
build/release/bin).
"""

import os
import subprocess
import sys
import tempfile
import threading
import unittest
from pathlib import Path

from compare.testing import BIN_DIR, DATA, HERE


class PlaceFileFirstTest(unittest.TestCase):
    def test_a_wrong_place_file_is_refused_before_any_program_runs(self):
        record = (DATA / "places.tsv").read_text("utf-8").split("\n")[1] + "\n"
        queries = ["--id-queries", str(DATA / "id_queries.txt"), "--coord-queries",
                   str(DATA / "coord_queries.txt")]
        for content, said in [(record, "does not start with the place file header line"),
                              ("", "does not start with the place file header line")]:
            for options in ([], queries, queries + ["--report", "REPORT"], ["--queries", "5"]):
                with self.subTest(content=content, options=options), \
                        tempfile.TemporaryDirectory() as folder:
                    places = os.path.join(folder, "places.tsv")
                    Path(places).write_text(content, encoding="utf-8")
                    started = os.path.join(folder, "started")
                    # A keyscan that says that it was started, then runs as keyscan.
                    keyscan = os.path.join(folder, "keyscan")
                    Path(keyscan).write_text(f"#!/bin/sh\ntouch '{started}'\n"
                                             f"exec '{BIN_DIR / 'keyscan'}' \"$@\"\n")
                    os.chmod(keyscan, 0o755)
                    done = subprocess.run(
                        [sys.executable, str(HERE / "compare.py"), "--bin-dir", str(BIN_DIR),
                         "--places", places, "--program", f"keyscan={keyscan}", "--runs", "1",
                         "--warmup", "0", "--no-library",
                         *[o.replace("REPORT", os.path.join(folder, "report"))
                           for o in options]],
                        capture_output=True, text=True)
                    self.assertEqual(done.returncode, 2, done.stderr)
                    self.assertIn(f"compare: {places} {said}", done.stderr)
                    self.assertEqual(done.stdout, "")
                    self.assertEqual(sorted(os.listdir(folder)), ["keyscan", "places.tsv"])

    def test_a_place_file_no_query_can_be_drawn_from_is_refused_before_any_run(self):
        header = (DATA / "places.tsv").read_text("utf-8").split("\n")[0] + "\n"
        no_number = header + "".join(f"p{i}\t\t\t{i}\t\t\tnan\tinf" + "\t" * 16 + "\n"
                                     for i in range(5))
        for content, options, said in [
                (header, [], "holds no places, so no identifier queries can be drawn"),
                (no_number, ["--coord-mode", "near"],
                 "holds no place with numeric coordinates to draw near queries around")]:
            with self.subTest(said=said), tempfile.TemporaryDirectory() as folder:
                places = os.path.join(folder, "places.tsv")
                Path(places).write_text(content, encoding="utf-8")
                done = subprocess.run(
                    [sys.executable, str(HERE / "compare.py"), "--bin-dir", str(BIN_DIR),
                     "--places", places, "--queries", "5", "--runs", "1", "--warmup", "0",
                     "--no-library", *options], capture_output=True, text=True)
                self.assertEqual(done.returncode, 2, done.stderr)
                self.assertIn(f"{places} {said}", done.stderr)
                self.assertNotIn("compare-", done.stderr)  # no temporary path
                self.assertEqual(done.stdout, "")

    def test_a_place_file_given_as_a_pipe_is_read_once_and_checked(self):
        # As a shell's <(cat places.tsv) gives it: /dev/fd/N, open in compare.py only.
        good = (DATA / "places.tsv").read_bytes()
        for content, status, said in [(good, 0, ""),
                                      (good.split(b"\n", 1)[1],
                                       2, "does not start with the place file header line")]:
            with self.subTest(status=status), tempfile.TemporaryDirectory() as folder:
                read, write = os.pipe()
                path = f"/dev/fd/{read}"
                feeder = threading.Thread(target=lambda: (os.write(write, content),
                                                          os.close(write)))
                feeder.start()
                try:
                    done = subprocess.run(
                        [sys.executable, str(HERE / "compare.py"), "--bin-dir", str(BIN_DIR),
                         "--places", path, "--queries", "20", "--runs", "1", "--warmup", "0",
                         "--no-library", "--markdown", os.path.join(folder, "tables.md")],
                        capture_output=True, text=True, pass_fds=(read,))
                finally:
                    feeder.join()
                    os.close(read)
                self.assertEqual(done.returncode, status, done.stderr)
                if status == 0:
                    self.assertIn(f"place file {path} (", done.stdout)
                else:
                    self.assertIn(f"compare: {path} {said}", done.stderr)
                    self.assertEqual(os.listdir(folder), [])


if __name__ == "__main__":
    unittest.main()
