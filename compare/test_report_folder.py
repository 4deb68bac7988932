"""Tests that --report --force replaces an earlier report folder and touches nothing outside
it, whatever the earlier page lists as its files: every hostile list makes the folder foreign,
refused before anything runs, with no byte changed inside or outside the folder.

The built programs are looked up in the folder named by PLACE_BIN_DIR (default
build/release/bin).
"""

import os
import re
import signal
import tempfile
import unittest
import unittest.mock
from pathlib import Path

from compare import report_folder, testing
from pictures import termination


def run_compare(*extra):
    return testing.run_compare("--runs", "1", "--warmup", "0", "--no-library", *extra)


def snapshot(top: str) -> dict:
    """Every entry under `top` (links not followed) with its kind and its bytes."""
    seen = {}
    for folder, dirs, files in os.walk(top):
        for name in dirs + files:
            path = os.path.join(folder, name)
            if os.path.islink(path):
                seen[path] = ("link", os.readlink(path))
            elif os.path.isfile(path):
                seen[path] = ("file", Path(path).read_bytes())
            else:
                seen[path] = ("other", None)
    return seen


class ReportFolderTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory()
        cls.addClassCleanup(cls.folder.cleanup)
        cls.made = os.path.join(cls.folder.name, "made")
        done = run_compare("--report", cls.made)
        assert done.returncode == 0, done.stderr
        cls.page = Path(cls.made, "index.html").read_text("utf-8")

    def earlier_report(self, top: str, listed: str) -> str:
        """A copy of the report made in setUpClass, whose page lists `listed` (HTML, as the
        page holds it) as its files, beside a victim file outside it."""
        target = os.path.join(top, "report")
        os.mkdir(target)
        for name in os.listdir(self.made):
            Path(target, name).write_bytes(Path(self.made, name).read_bytes())
        Path(target, "index.html").write_text(re.sub(
            r'(<meta name="report-files" content=")[^"]*', lambda m: m[1] + listed, self.page),
            "utf-8")
        Path(top, "victim.txt").write_text("keep me")
        return target

    def test_a_hostile_list_of_files_is_refused_and_nothing_is_touched(self):
        outside = os.path.join(self.folder.name, "outside.txt")
        Path(outside).write_text("keep me too")
        own = " ".join(sorted(os.listdir(self.made)))
        for listed, setup in [
            ("../victim.txt", None),
            ("..&#47;victim.txt", None),  # the slash only after the page's escapes
            (outside, None),
            (".", None),
            ("..", None),
            ("./index.html", None),
            ("sub", "folder"),  # a listed folder
            ("sub/inner.txt", "folder"),
            ("link", "link"),  # a listed symbolic link to a file outside
            ("pipe", "fifo"),
            ("a&#1;b", "control"),  # a control byte in a name
        ]:
            with self.subTest(listed=listed), tempfile.TemporaryDirectory() as top:
                target = self.earlier_report(top, own + " " + listed)
                if setup == "folder":
                    os.mkdir(os.path.join(target, "sub"))
                    Path(target, "sub", "inner.txt").write_text("mine")
                elif setup == "link":
                    os.symlink(os.path.join(top, "victim.txt"), os.path.join(target, "link"))
                elif setup == "fifo":
                    os.mkfifo(os.path.join(target, "pipe"))
                elif setup == "control":
                    Path(target, "a\x01b").write_text("mine")
                before, beside = snapshot(top), Path(outside).read_bytes()
                done = run_compare("--report", target, "--force")
                self.assertEqual(done.returncode, 2, done.stdout + done.stderr)
                self.assertIn("it is not replaced, even with --force", done.stderr)
                self.assertEqual(done.stdout, "")  # refused before anything ran
                self.assertEqual(snapshot(top), before)
                self.assertEqual(Path(outside).read_bytes(), beside)

    def test_force_removes_the_listed_files_and_keeps_what_it_may_not_remove(self):
        with tempfile.TemporaryDirectory() as top:
            own = sorted(os.listdir(self.made))
            target = self.earlier_report(top, " ".join(own + ["gone.png"]))  # one missing
            done = run_compare("--report", target, "--force")
            self.assertEqual(done.returncode, 0, done.stderr)
            self.assertEqual(sorted(os.listdir(target)), own)
            self.assertEqual(sorted(os.listdir(top)), ["report", "victim.txt"])
            self.assertEqual(Path(top, "victim.txt").read_text(), "keep me")

    def test_a_signal_during_the_swap_leaves_a_whole_report_in_place(self):
        # The signal comes just after the earlier report stepped aside: it waits until the new
        # one is in place and the earlier one is gone.
        with tempfile.TemporaryDirectory() as top:
            target = self.earlier_report(top, " ".join(sorted(os.listdir(self.made))))
            rename = os.rename

            def renamed(source, destination):
                rename(source, destination)
                if source == target:
                    os.kill(os.getpid(), signal.SIGTERM)
            before = signal.getsignal(signal.SIGTERM)
            self.addCleanup(signal.signal, signal.SIGTERM, before)
            termination.catch_termination()
            self.addCleanup(setattr, termination, "_ending", None)
            with self.assertRaises(termination.Terminated), \
                    unittest.mock.patch.object(report_folder.os, "rename", renamed), \
                    report_folder.report_folder(target, True) as folder:
                Path(folder, "index.html").write_text(self.page, "utf-8")
            self.assertEqual(sorted(os.listdir(top)), ["report", "victim.txt"])
            self.assertEqual(os.listdir(target), ["index.html"])


if __name__ == "__main__":
    unittest.main()
