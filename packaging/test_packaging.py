"""Tests of the installed tree and the Debian package: an installed tree moved to another
prefix runs the comparison on its own sample as the checkout does, and the package holds what
a user runs and nothing of the tests.

The build tree is named by PLACE_BUILD_DIR (default build/release); cmake and cpack by
CMAKE_COMMAND and CPACK_COMMAND (default: from the PATH).
"""

import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
BUILD = Path(os.environ.get("PLACE_BUILD_DIR", ROOT / "build" / "release"))
CMAKE = os.environ.get("CMAKE_COMMAND", "cmake")
CPACK = os.environ.get("CPACK_COMMAND", "cpack")


def listed_programs() -> list:
    """The built programs of the build's one list of programs, in its order."""
    listed = json.loads((BUILD / "compare" / "programs.json").read_text(encoding="utf-8"))
    return [p for p in listed if p["built"]]


LISTED = listed_programs()
PROGRAMS = [p["name"] for p in LISTED if p["origin"] == "own"]
TOOLS = ["placegen", "geonames2places", "idqueries", "coordqueries", "placecheck"]
QUICK = ["--runs", "1", "--warmup", "0"]


def run(args: list, **kwargs) -> subprocess.CompletedProcess:
    return subprocess.run([str(a) for a in args], capture_output=True, text=True, timeout=100,
                          **kwargs)


def without_bin_dir() -> dict:
    """The environment, less what points a tool at the build tree."""
    return {k: v for k, v in os.environ.items() if k != "PLACE_BIN_DIR"}


def comparison_shape(output: str) -> tuple:
    """What two runs of the comparison on the same inputs share, whatever their timings and
    paths: the counts of the heading, and program and agreement of each row of the summary
    table."""
    heading = " ".join(output.split("\n\n")[0].split())  # the heading wraps at spaces
    counts = re.findall(r"\(([\d,]+)(?: records)?\)", heading)
    rows, agree = [], None
    for line in output.splitlines():
        cells = [c.strip() for c in line.strip("|").split("|")]
        if not line.startswith("|"):
            agree = None  # the summary is the first table with an "agree" column
        elif "agree" in cells:
            agree = cells.index("agree")
        elif agree is not None and cells[agree] in ("yes", "no"):
            rows.append((cells[0], cells[agree]))
    return counts, rows


def copyright_paragraphs(text: str) -> list:
    """The paragraphs of a machine-readable copyright file, each a dict from field name to
    value, continuation lines joined with newlines."""
    paragraphs = []
    for block in text.strip("\n").split("\n\n"):
        fields, name = {}, None
        for line in block.splitlines():
            if line.startswith(" "):
                fields[name] += "\n" + line[1:]
            else:
                name, _, value = line.partition(":")
                fields[name] = value.strip()
        paragraphs.append(fields)
    return paragraphs


class InstalledTreeTest(unittest.TestCase):
    def test_copyright_file_gives_every_licence_its_text(self):
        with tempfile.TemporaryDirectory(prefix="installed-") as tmp:
            done = run([CMAKE, "--install", BUILD, "--prefix", tmp])
            self.assertEqual(done.returncode, 0, done.stderr)
            text = (Path(tmp) / "share" / "doc" / "place-lookup" / "copyright").read_text(
                encoding="utf-8")
        header, *paragraphs = copyright_paragraphs(text)
        self.assertTrue(header["Format"].startswith("https://www.debian.org/doc/"))
        files = {p["Files"]: p["License"] for p in paragraphs if "Files" in p}
        texts = {p["License"].split("\n")[0]: p["License"].partition("\n")[2]
                 for p in paragraphs if "Files" not in p}
        self.assertEqual(files["*"], "Expat")
        self.assertEqual(files["sample/places.tsv sample/id_queries.txt sample/coord_queries.txt"],
                         "CC-BY-4.0")
        self.assertEqual(set(texts), {"Expat", "CC-BY-4.0"})
        # The MIT text is LICENSE's, less its title and copyright line.
        licence = (ROOT / "LICENSE").read_text(encoding="utf-8").split("\n\n", 2)[2]
        self.assertEqual(texts["Expat"].replace("\n.\n", "\n\n"), licence.strip("\n"))
        self.assertIn("Attribution 4.0 International", texts["CC-BY-4.0"])

    def test_moved_tree_compares_the_sample_as_the_checkout_does(self):
        with tempfile.TemporaryDirectory(prefix="installed-") as tmp:
            tmp = Path(tmp)
            done = run([CMAKE, "--install", BUILD, "--prefix", tmp / "first"])
            self.assertEqual(done.returncode, 0, done.stderr)
            moved = tmp / "elsewhere" / "prefix"
            moved.parent.mkdir()
            shutil.move(tmp / "first", moved)
            work = tmp / "work"
            work.mkdir()
            command = moved / "bin" / "place-compare"

            version = run([command, "--version"], cwd=work, env=without_bin_dir())
            self.assertEqual(version.returncode, 0, version.stderr)
            self.assertRegex(version.stdout, r"^place-compare \d+\.\d+\.\d+\n$")
            in_checkout = run([sys.executable, ROOT / "compare" / "compare.py", "--version"])
            self.assertEqual(in_checkout.stdout.replace("compare.py", "place-compare"),
                             version.stdout)

            installed = run([command, *QUICK], cwd=work, env=without_bin_dir())
            self.assertEqual(installed.returncode, 0, installed.stderr)
            self.assertIn(str(moved / "share"), installed.stdout.splitlines()[0])
            self.assertNotIn("peak_memory is not built", installed.stderr)
            checkout = run([sys.executable, ROOT / "compare" / "compare.py", *QUICK,
                            "--bin-dir", BUILD / "bin"], cwd=ROOT, env=without_bin_dir())
            self.assertEqual(checkout.returncode, 0, checkout.stderr)

            counts, rows = comparison_shape(installed.stdout)
            names = [r[0] for r in rows]
            self.assertEqual(names[:5], PROGRAMS)
            # Every program of the list is installed and compared, the library ones too.
            for program in LISTED:
                self.assertTrue((moved / "bin" / program["name"]).is_file(), program["name"])
            self.assertEqual([p["name"] for p in LISTED if p["name"] not in
                              [name.split(" ")[0] for name in names]], [])
            self.assertEqual({r[1] for r in rows}, {"yes"})
            self.assertEqual((counts, rows), comparison_shape(checkout.stdout))
            self.assertEqual(list(work.iterdir()), [], "the comparison left files behind")

            # The report's pictures come from search_trace, which is installed apart from the
            # programs.
            reported = run([command, *QUICK, "--report", "report"], cwd=work,
                           env=without_bin_dir())
            self.assertEqual(reported.returncode, 0, reported.stderr)
            page = (work / "report" / "index.html").read_text(encoding="utf-8")
            self.assertNotIn("search_trace is not built", page)
            if shutil.which("gnuplot"):
                self.assertTrue((work / "report" / "search-1.png").is_file())

            # The pictures are a command too, which finds search_trace as the comparison does.
            pictures = run([moved / "bin" / "place-pictures", "probes",
                            moved / "share" / "place-lookup" / "sample" / "places.tsv",
                            "--id", "2950159", "--format", "svg", "--out-dir", work / "pictures"],
                           cwd=work, env=without_bin_dir())
            if shutil.which("gnuplot"):
                self.assertEqual(pictures.returncode, 0, pictures.stderr)
                self.assertTrue((work / "pictures" / "probes-1.svg").is_file())
            else:
                self.assertNotIn("search_trace", pictures.stderr)

            # Every installed command has its manual page, which names it.
            for command in (moved / "bin").iterdir():
                with self.subTest(command=command.name):
                    page = moved / "share" / "man" / "man1" / f"{command.name}.1"
                    if not shutil.which("help2man") and not page.exists():
                        continue  # only the programs' pages are made without help2man
                    text = page.read_text(encoding="utf-8")
                    self.assertRegex(text,
                                     rf'(?m)^\.TH "?{re.escape(command.name.upper())}"? "?1"? ')
                    # A default that a --help works out (a cache folder) is said as its rule,
                    # not as the builder's home.
                    self.assertNotIn(str(Path.home()) + "/", text)

            # Any program joins from the command line, the installed nearscan under a label.
            given = run([command, *QUICK, "--add", f"again={moved / 'bin' / 'nearscan'}:coord"],
                        cwd=work, env=without_bin_dir())
            self.assertEqual(given.returncode, 0, given.stderr)
            self.assertEqual(comparison_shape(given.stdout)[1][-1], ("again", "yes"))


@unittest.skipUnless(shutil.which("dpkg-deb") and shutil.which(CPACK)
                     and shutil.which("dpkg-shlibdeps"),
                     "dpkg-deb, dpkg-shlibdeps (dpkg-dev) or cpack is missing")
class PackageTest(unittest.TestCase):
    def test_package_holds_the_commands_and_the_sample_and_no_test(self):
        with tempfile.TemporaryDirectory(prefix="package-") as tmp:
            done = run([CPACK, "--config", BUILD / "CPackConfig.cmake", "-B", tmp])
            self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
            packages = list(Path(tmp).glob("*.deb"))
            self.assertEqual(len(packages), 1, done.stdout)
            listing = run(["dpkg-deb", "-c", packages[0]])
            self.assertEqual(listing.returncode, 0, listing.stderr)
            files = {line.split()[-1].removeprefix(".") for line in listing.stdout.splitlines()
                     if not line.endswith("/")}
            info = run(["dpkg-deb", "-f", packages[0], "Package", "Depends", "Recommends"])
        commands = [p["name"] for p in LISTED] + TOOLS + ["place-compare", "place-pictures"]
        expected = [f"/usr/bin/{name}" for name in commands]
        if shutil.which("help2man"):
            expected += [f"/usr/share/man/man1/{name}.1" for name in commands]
        expected += ["/usr/libexec/place-lookup/peak_memory",
                     "/usr/libexec/place-lookup/search_trace",
                     "/usr/share/place-lookup/compare/compare.py",
                     "/usr/share/place-lookup/compare/programs.py",
                     "/usr/share/place-lookup/compare/programs.json",
                     "/usr/share/place-lookup/compare/report.css",
                     "/usr/share/place-lookup/compare/report.js",
                     "/usr/share/place-lookup/pictures/pictures.py",
                     "/usr/share/place-lookup/sample/places.tsv",
                     "/usr/share/place-lookup/sample/id_queries.txt",
                     "/usr/share/place-lookup/sample/coord_queries.txt",
                     "/usr/share/place-lookup/sample/README.md",
                     "/usr/share/doc/place-lookup/README.md",
                     "/usr/share/doc/place-lookup/copyright"]
        self.assertEqual([f for f in expected if f not in files], [])
        tests = [f for f in files if re.search(r"test|bench|fuzz", Path(f).name)]
        self.assertEqual(tests, [])
        self.assertIn("Package: place-lookup\n", info.stdout)
        self.assertRegex(info.stdout, r"Depends: .*\bpython3\b")
        self.assertRegex(info.stdout, r"Depends: .*\blibstdc\+\+6\b")  # from dpkg-shlibdeps
        self.assertIn("Recommends: gnuplot-nox", info.stdout)


if __name__ == "__main__":
    unittest.main()
