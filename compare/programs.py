"""The programs that the comparison runs, each with the kind of query it answers and how its
answers are checked; the one list of them for every Python tool of the project.

The five are always run. The library-backed programs of anchors/ are run beside them where they
were built: they show how far each of the five is from what a user would pick instead.

A check names a function of agreement.py: "file" holds a linear twin against the place file
itself (the file check), "same_lines" holds a program against its linear twin's lines exactly,
"same_identifiers" against the identifiers its linear twin finds (another carrier of a shared
identifier allowed), and "same_distance" against its linear twin's distance from the query.
"""

import json
import os
import re
from dataclasses import dataclass
from pathlib import Path
from typing import Optional

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent  # the checkout, or the installed data folder with the sample beside us


def _installed_layout():
    """(programs folder, helpers folder) of an installed comparison, from the
    install_layout.json that `cmake --install` puts beside these scripts; None in a checkout."""
    try:
        layout = json.loads((HERE / "install_layout.json").read_text(encoding="utf-8"))
    except FileNotFoundError:
        return None
    return (HERE / layout["programs"]).resolve(), (HERE / layout["helpers"]).resolve()


_LAYOUT = _installed_layout()
INSTALLED = _LAYOUT is not None
DEFAULT_BIN_DIR = _LAYOUT[0] if INSTALLED else ROOT / "build" / "release" / "bin"
# Where the helpers that only the comparison starts (peak_memory, answer_places) are.
HELPER_DIR = _LAYOUT[1] if INSTALLED else DEFAULT_BIN_DIR


def find_helper(name: str, bin_dir) -> Optional[str]:
    """The helper `name` that the comparison cannot do without (answer_places): in `bin_dir`
    when it is there, else in the build that PLACE_BIN_DIR names (as the pictures take it),
    else in the folder of the helpers; None when none of them has it."""
    folders = [Path(bin_dir)]
    if os.environ.get("PLACE_BIN_DIR"):
        folders.append(Path(os.environ["PLACE_BIN_DIR"]))
    for folder in folders + [HELPER_DIR]:
        if _runnable(folder / name):
            return str(folder / name)
    return None


def version() -> str:
    """The system's version: from the file that CMake writes beside the installed scripts or
    into the build tree, else from the project line of the checkout's CMakeLists.txt."""
    for path in (HERE / "version", DEFAULT_BIN_DIR.parent / "compare" / "version"):
        try:
            text = path.read_text(encoding="utf-8").strip()
        except (OSError, UnicodeDecodeError):
            continue
        if text:
            return text
    try:
        cmake = (ROOT / "CMakeLists.txt").read_text(encoding="utf-8")
    except (OSError, UnicodeDecodeError):
        cmake = ""
    found = re.search(r"^\s*project\s*\([^)]*?\bVERSION\s+(\S+?)[\s)]", cmake, re.M | re.I)
    return found.group(1) if found else "unknown"


@dataclass(frozen=True)
class Program:
    name: str
    kind: str  # "id" (one identifier a line) or "coord" (longitude and latitude a line)
    strategy: str
    check: str  # how its answers are judged; see the module comment
    library: bool = False  # backed by a library of the field, built only where it was found


PROGRAMS = [  # each linear twin comes first among the programs of its kind
    Program("keyscan", "id", "linear scan of the records", "file"),
    Program("keylist", "id", "linear scan of identifier pairs", "same_lines"),
    Program("keyhalving", "id", "sorted pairs, halving search", "same_identifiers"),
    Program("nearscan", "coord", "linear scan, planar distance", "file"),
    Program("nearsplit", "coord", "2-d k-d tree", "same_distance"),
]
NAMES = [p.name for p in PROGRAMS]

# Each is checked against the linear twin of its kind as strictly as its answers allow: keyhash
# prints exactly keyscan's lines; the nearest ones may pick another of several tied places.
LIBRARY_PROGRAMS = [
    Program("keyhash", "id", "std::unordered_map, hashing", "same_lines", True),
    Program("nearflann", "coord", "nanoflann k-d tree, leaf size 10", "same_distance", True),
    Program("nearrtree", "coord", "Boost.Geometry R-tree, bulk-loaded", "same_distance", True),
]
LIBRARY_NAMES = [p.name for p in LIBRARY_PROGRAMS]
ALL_PROGRAMS = PROGRAMS + LIBRARY_PROGRAMS

# The linear twin of each kind: the program whose answers and times the others are held
# against.
LINEAR_TWINS = {"id": "keyscan", "coord": "nearscan"}
REFERENCES = LINEAR_TWINS  # the tables' former name for it, which report.py still imports


class MissingProgramError(Exception):
    pass


def _runnable(path: Path) -> bool:
    return os.access(path, os.X_OK) and not path.is_dir()


def find_programs(bin_dir: Path, overrides: dict = None, library=None) -> dict:
    """name -> path of the five programs in `bin_dir` and of the library programs, `overrides`
    (name -> path) taking their place; raises MissingProgramError naming every one that cannot
    be run. `library` names the library programs that must be there; None takes those that
    are (a library that was not found at build time leaves its program out)."""
    overrides = overrides or {}
    paths, missing = {}, []
    for name in NAMES + (LIBRARY_NAMES if library is None else list(library)):
        path = Path(overrides.get(name, Path(bin_dir) / name))
        if not _runnable(path):
            if library is None and name in LIBRARY_NAMES:
                continue
            missing.append(f"{name} ({path})")
        paths[name] = str(path)
    if missing:
        raise MissingProgramError("cannot run " + ", ".join(missing))
    return paths
