"""install-packages against stand-ins for dpkg-query, apt-get, id and sudo, which record how
they were called, so that what it would install, and whether it asks for sudo, is seen without
touching the machine."""

import os
import subprocess
import tempfile
import unittest
from pathlib import Path

SCRIPT = Path(__file__).resolve().parent.parent / "install-packages"

# Each stand-in appends its name and arguments to calls.log. dpkg-query answers "installed"
# for every package except those named in $ABSENT, and "config-files" for those in $REMOVED
# (removed, its configuration kept: known to dpkg but not installed).
STAND_INS = {
    "dpkg-query": """#!/bin/sh
for name; do :; done
case " $ABSENT " in *" $name "*) exit 1 ;; esac
case " $REMOVED " in *" $name "*) printf config-files; exit 0 ;; esac
printf installed
""",
    "apt-get": '#!/bin/sh\necho "apt-get $*" >> "$LOG"\n',
    "sudo": '#!/bin/sh\necho "sudo" >> "$LOG"\nexec "$@"\n',
    "id": '#!/bin/sh\necho "$UID_SHOWN"\n',
}


class InstallPackagesTest(unittest.TestCase):
    def run_script(self, absent="", removed="", uid="0"):
        with tempfile.TemporaryDirectory() as tmp:
            for name, text in STAND_INS.items():
                path = Path(tmp) / name
                path.write_text(text)
                path.chmod(0o755)
            log = Path(tmp) / "calls.log"
            log.touch()
            env = dict(os.environ, PATH=f"{tmp}:/usr/bin:/bin", ABSENT=absent, REMOVED=removed,
                       UID_SHOWN=uid, LOG=str(log))
            done = subprocess.run([str(SCRIPT)], env=env, capture_output=True, text=True,
                                  stdin=subprocess.DEVNULL)
            return done, log.read_text().splitlines()

    def test_nothing_is_installed_or_asked_when_every_package_is_present(self):
        done, calls = self.run_script(uid="1000")
        self.assertEqual((done.returncode, done.stdout, done.stderr), (0, "", ""))
        self.assertEqual(calls, [])

    def test_only_the_missing_packages_are_installed_each_named_with_its_use(self):
        done, calls = self.run_script(absent="libgtest-dev clang-format", removed="valgrind")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(calls, ["apt-get update",
                                 "apt-get install -y libgtest-dev valgrind clang-format"])
        self.assertIn("  libgtest-dev: the C++ tests\n", done.stdout)
        self.assertIn("  valgrind: the leak checks\n", done.stdout)
        self.assertIn("  clang-format: CI's check of the C++ layout\n", done.stdout)

    def test_sudo_is_used_only_when_not_root(self):
        for uid, expected in [("0", ["apt-get update", "apt-get install -y cmake"]),
                              ("1000", ["sudo", "apt-get update",
                                        "sudo", "apt-get install -y cmake"])]:
            with self.subTest(uid=uid):
                done, calls = self.run_script(absent="cmake", uid=uid)
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertEqual(calls, expected)


if __name__ == "__main__":
    unittest.main()
