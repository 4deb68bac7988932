"""Tests of what the comparison writes when its files fight back: a full disk or a read-only
folder under an export or the report (a real one: a small file system of a private mount
namespace), and labels that another program would read as a formula or as table structure.

The built programs are looked up in the folder named by PLACE_BIN_DIR (default
build/release/bin).
"""

import csv
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

from compare import exports
from compare.testing import BIN_DIR, DATA, HERE


def compare_command(*extra) -> list:
    return [sys.executable, str(HERE / "compare.py"), "--bin-dir", str(BIN_DIR), "--places",
            str(DATA / "places.tsv"), "--id-queries", str(DATA / "id_queries.txt"),
            "--coord-queries", str(DATA / "coord_queries.txt"), "--runs", "1", "--warmup", "0",
            "--no-library", *extra]


# Runs inside a mount namespace of its own: mounts a full file system at argv[1] and a
# read-only one at argv[2], runs the command after them, and prints as JSON its status, its
# output and what each of the two folders then holds. The mounts go with the namespace.
IN_NAMESPACE = r"""
import json, os, subprocess, sys
full, read_only, command = sys.argv[1], sys.argv[2], sys.argv[3:]
subprocess.run(["mount", "-t", "tmpfs", "-o", "size=256k", "tmpfs", full], check=True)
subprocess.run(["mount", "-t", "tmpfs", "-o", "ro", "tmpfs", read_only], check=True)
try:
    with open(os.path.join(full, "filler"), "wb") as f:
        while True:
            f.write(b"\0" * 4096)
            f.flush()
except OSError:
    pass
done = subprocess.run(command, capture_output=True, text=True)
print(json.dumps({"status": done.returncode, "stdout": done.stdout, "stderr": done.stderr,
                  "full": sorted(os.listdir(full)), "read_only": os.listdir(read_only)}))
"""


def namespaces_work() -> bool:
    unshare = shutil.which("unshare")
    return unshare is not None and subprocess.run(
        [unshare, "-rm", "true"], capture_output=True).returncode == 0


@unittest.skipUnless(namespaces_work(), "no mount namespace can be made here (unshare -rm)")
class FileErrorTest(unittest.TestCase):
    def run_cornered(self, folder: str, *extra) -> dict:
        """The comparison run with `extra`, in which FULL and RO stand for a full and a
        read-only folder."""
        full, read_only = os.path.join(folder, "full"), os.path.join(folder, "ro")
        os.mkdir(full)
        os.mkdir(read_only)
        extra = [a.replace("FULL", full).replace("RO", read_only) for a in extra]
        done = subprocess.run(["unshare", "-rm", sys.executable, "-c", IN_NAMESPACE, full,
                               read_only, *compare_command(*extra)],
                              capture_output=True, text=True)
        self.assertEqual(done.returncode, 0, done.stderr)
        seen = json.loads(done.stdout)
        seen["stderr"] = seen["stderr"].replace(folder + os.sep, "")
        return seen

    def test_a_file_that_cannot_be_written(self):
        # (options, status, what the message says): status 2 only for what is found wrong
        # before anything runs; once the run has started, 1, naming the file and the reason.
        for extra, status, said in [
            (["--json", "FULL/c.json"], 1, "compare: full/c.json: No space left on device"),
            (["--markdown", "RO/c.md"], 1, "compare: ro/c.md: Read-only file system"),
            (["--csv", "FULL/c.csv"], 1, "compare: full/c.csv: No space left on device"),
            (["--report", "RO/report"], 2,
             "compare: cannot make the report folder ro/report: Read-only file system"),
            (["--report", "FULL/report"], 1, "full/report/"),
        ]:
            with self.subTest(extra=extra), tempfile.TemporaryDirectory() as folder:
                beside = [os.path.join(folder, name) for name in ("c.csv", "c.md")]
                extra += [] if "--csv" in extra else ["--csv", beside[0]]
                extra += [] if "--markdown" in extra else ["--markdown", beside[1]]
                seen = self.run_cornered(folder, *extra)
                self.assertEqual(seen["status"], status, seen["stderr"])
                self.assertIn(said, seen["stderr"])
                self.assertNotIn("Traceback", seen["stderr"])
                self.assertNotIn(".partial", seen["stderr"])  # no temporary name is shown
                # Nothing half-written is left, and nothing but what was there.
                self.assertEqual((seen["full"], seen["read_only"]), (["filler"], []))
                if status == 2:
                    self.assertEqual(seen["stdout"], "")  # refused before anything ran
                for path in beside:
                    if os.path.exists(path):  # the exports that could be written are whole
                        self.assertTrue(Path(path).read_text("utf-8").endswith("\n"))


# An identifier program given with --add: keyscan's output with one line replaced by what
# argv[2] says, megabytes long.
LONG_LINE = """#!{python}
import subprocess, sys
out = subprocess.run([{keyscan!r}, sys.argv[1]], stdin=sys.stdin, capture_output=True,
                     text=True).stdout.split("\\n")
huge = "N" * {size}
if {mode!r} == "answer":  # the shape of an answer, but not keyscan's
    out[2] = out[2].partition(":")[0] + ": " + huge + " 1.000000 2.000000"
elif {mode!r} == "garbage":
    out[2] = huge
else:  # an output that does not end with a line feed
    out[-1] = huge
sys.stdout.write("\\n".join(out))
"""


class LongOutputTest(unittest.TestCase):
    def test_a_long_line_is_quoted_by_its_ends(self):
        size = 4 << 20
        for mode, said in [
            ("answer", "long (given) disagrees on 1 of"),
            ("garbage", "long (given) printed output that cannot be read: line 3 is 'NNN"),
            ("unterminated", "does not end with a line feed (last line: 'NNN"),
        ]:
            with self.subTest(mode=mode), tempfile.TemporaryDirectory() as folder:
                program = os.path.join(folder, "long")
                Path(program).write_text(LONG_LINE.format(
                    python=sys.executable, keyscan=str(BIN_DIR / "keyscan"), size=size,
                    mode=mode))
                os.chmod(program, 0o755)
                exported = os.path.join(folder, "c.json")
                done = subprocess.run(compare_command("--add", f"long={program}:id", "--json",
                                                      exported), capture_output=True, text=True)
                self.assertEqual(done.returncode, 1, done.stderr[-2000:])
                for text in (done.stdout, done.stderr, Path(exported).read_text("utf-8")):
                    self.assertLess(len(text), 1 << 20, text[-2000:])
                self.assertIn(said, done.stdout)
                self.assertRegex(done.stdout, r"\[\.\.\. [\d,]+ characters left out \.\.\.\]")


class HostilePathTest(unittest.TestCase):
    def test_a_place_file_named_with_control_characters_is_shown_escaped(self):
        # A line feed would start a line of its own in the Markdown and the terminal, and an
        # escape sequence would be run by the terminal (here: clear the screen).
        with tempfile.TemporaryDirectory() as folder:
            places = os.path.join(folder, "a\n# b\x1b[2J\tc.tsv")
            shutil.copy(DATA / "places.tsv", places)
            markdown = os.path.join(folder, "c.md")
            command = compare_command("--markdown", markdown)
            command[command.index("--places") + 1] = places
            done = subprocess.run(command, capture_output=True, text=True)
            self.assertEqual(done.returncode, 0, done.stderr)
            shown = places.replace("\n", "\\n").replace("\x1b", "\\x1b").replace("\t", "\\t")
            for text in (done.stdout, done.stderr, Path(markdown).read_text("utf-8")):
                self.assertNotRegex(text, "[\x00-\x08\x0b-\x1f\x7f]")
                self.assertIn(shown, text.replace("\n", " "))
            self.assertTrue(done.stdout.startswith("place file "), done.stdout)
            self.assertFalse(any(line.startswith("# b") for line in done.stdout.splitlines()))


class ExportCellTest(unittest.TestCase):
    # (label of an --add program, its CSV cell): a spreadsheet runs a cell that begins with
    # =, +, -, @ as a formula, so those are quoted; a | would add a Markdown column.
    LABELS = [("+SUM(A1)", "'+SUM(A1)"), ("-2+3", "'-2+3"),
              ("@SUM(A1)", "'@SUM(A1)"), ("a|b", "a|b"), ("||", "||"), ("x\\|y", "x\\|y")]

    def test_labels_stay_text_in_the_csv_and_cells_in_the_markdown(self):
        with tempfile.TemporaryDirectory() as folder:
            csv_path, markdown = os.path.join(folder, "c.csv"), os.path.join(folder, "c.md")
            adds = [f"--add={label}={BIN_DIR / 'keyscan'}:id" for label, _ in self.LABELS]
            done = subprocess.run(compare_command(*adds, "--csv", csv_path, "--markdown",
                                                  markdown), capture_output=True, text=True)
            self.assertEqual(done.returncode, 0, done.stderr)
            with open(csv_path, newline="", encoding="utf-8") as f:
                cells = [row["program"] for row in csv.DictReader(f)]
            text = Path(markdown).read_text("utf-8")
        for label, cell in self.LABELS:
            with self.subTest(label=label):
                self.assertIn(cell, cells)
        # Every line of a table has as many cell borders (a | that no \\ escapes) as its
        # heading line.
        for table in re.findall(r"(?m)(?:^\|.*\n)+", text):
            borders = [len(re.findall(r"(?<!\\)\|", line)) for line in table.splitlines()]
            self.assertEqual(set(borders), {borders[0]}, table)

    def test_the_suites_csv_keeps_a_data_set_named_as_a_formula_text(self):
        # A --dataset name is the user's text, as a label is.
        names = ["=1+2", "+SUM(A1)", "-2", "@x", "plain"]
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "s.csv")
            exports.write_table_csv(path, ["dataset", "vs_fastest"],
                                    [{"dataset": n, "vs_fastest": -1.5} for n in names])
            with open(path, newline="", encoding="utf-8") as f:
                table = list(csv.DictReader(f))
        self.assertEqual([r["dataset"] for r in table],
                         ["'=1+2", "'+SUM(A1)", "'-2", "'@x", "plain"])
        self.assertEqual({r["vs_fastest"] for r in table}, {"-1.5"})

    def test_csv_cells(self):
        for value, cell in [("\tx", "'\tx"), ("\rx", "'\rx"), ("-", "'-"), ("x-", "x-"),
                            ("", ""), (-5, -5), (-0.5, -0.5), (None, None), (True, True)]:
            with self.subTest(value=value):
                self.assertEqual(exports.csv_cell(value), cell)


if __name__ == "__main__":
    unittest.main()
