"""Tests of the writer of whole files that the comparison and the pictures share."""

import os
import tempfile
import unittest
from pathlib import Path

from pictures import atomic_write


class AtomicWriteTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.addCleanup(self.folder.cleanup)
        self.path = os.path.join(self.folder.name, "out.txt")

    def test_a_new_file_gets_the_mode_the_umask_leaves_and_no_temporary_stays(self):
        for umask, mode in ((0o022, 0o644), (0o077, 0o600), (0o002, 0o664)):
            with self.subTest(umask=oct(umask)):
                before = os.umask(umask)
                try:
                    atomic_write.write_whole(self.path, b"whole\n")
                    self.assertEqual(atomic_write.new_mode(0o777), 0o777 & ~umask)
                finally:
                    os.umask(before)
                self.assertEqual(Path(self.path).read_bytes(), b"whole\n")
                self.assertEqual(os.stat(self.path).st_mode & 0o777, mode)
                self.assertEqual(os.listdir(self.folder.name), ["out.txt"])

    def test_a_failure_before_the_rename_leaves_the_old_file_and_nothing_else(self):
        Path(self.path).write_bytes(b"old\n")
        for failure in (KeyboardInterrupt, OSError):
            with self.subTest(failure=failure.__name__), self.assertRaises(failure):
                with atomic_write.replacing(self.path) as (f, temporary):
                    f.write(b"half")
                    self.assertTrue(os.path.isfile(temporary))
                    raise failure()
            self.assertEqual(Path(self.path).read_bytes(), b"old\n")
            self.assertEqual(os.listdir(self.folder.name), ["out.txt"])

    def test_a_folder_in_the_way_is_an_error_that_leaves_no_temporary(self):
        os.mkdir(self.path)
        with self.assertRaises(OSError):
            atomic_write.write_whole(self.path, b"x")
        self.assertEqual(os.listdir(self.folder.name), ["out.txt"])


if __name__ == "__main__":
    unittest.main()
