"""Tests of the comparison's own words where they are built from parts: lists that may be
empty (a checkout that was never built lists no library program), and an article that goes
with the kind of program.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

from compare.program_output import OutputError, parse_run_output

HERE = Path(__file__).resolve().parent


class MessagesTest(unittest.TestCase):
    def test_an_unbuilt_checkout_lists_no_empty_parentheses(self):
        # The scripts alone, with no build beside them and none named: no list of programs.
        with tempfile.TemporaryDirectory() as folder:
            for part in ("compare", "pictures"):
                shutil.copytree(HERE.parent / part, os.path.join(folder, part),
                                ignore=shutil.ignore_patterns("test_*", "testdata"))
            env = {k: v for k, v in os.environ.items() if k != "PLACE_BIN_DIR"}
            compare = os.path.join(folder, "compare", "compare.py")
            for args, out in [(["--help"], "stdout"), (["--library-only", "x"], "stderr"),
                              (["--program", "x=y"], "stderr")]:
                with self.subTest(args=args):
                    done = subprocess.run([sys.executable, compare, *args], capture_output=True,
                                          text=True, env=env)
                    said = " ".join(getattr(done, out).split())
                    self.assertNotIn("()", said)
                    self.assertNotIn("(of )", said)
                    self.assertNotIn(" or ,", said)
            self.assertIn("the library-backed programs that were built run beside them",
                          " ".join(subprocess.run([sys.executable, compare, "--help"],
                                                  capture_output=True, text=True,
                                                  env=env).stdout.split()))

    def test_a_result_line_of_the_wrong_kind_names_the_kind(self):
        for kind, said in [("id", "an identifier program"), ("coord", "a coordinate program")]:
            with self.subTest(kind=kind), self.assertRaisesRegex(OutputError, said):
                parse_run_output("Reading records: 1ms\nBuilding index: 0ms\nnonsense\n"
                                 "Query time: 1us\nTotal query runtime: 1us\n", kind)


if __name__ == "__main__":
    unittest.main()
