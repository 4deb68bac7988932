"""The programs that the comparison runs, each with the kind of query it answers and how its
answers are checked, for every Python tool of the project: read from the one list of programs
that CMake keeps (cmake/program_list.cmake), never written here.

The five are always run. The library-backed programs of library/ are run beside them where they
were built: they show how far each of the five is from what a user would pick instead. The
strategies added in one file (origin "added") run wherever they were built.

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
    added: bool = False  # a strategy added in one file (origin "added"), beside the five
    given: bool = False  # any program given on the command line (compare.py --add)


class MissingProgramError(Exception):
    pass


# The programs come from the one list that CMake keeps (cmake/program_list.cmake) and writes
# into the build tree, as compare/programs.json beside the bin folder, and beside these scripts
# when installed. The lists below are filled in place by select(), so that every module that
# imported them sees the list of the build that the comparison runs.
PROGRAMS = []  # the five, each linear twin first among the programs of its kind
NAMES = []
# Each is checked against the linear twin of its kind as strictly as its answers allow: keyhash
# prints exactly keyscan's lines; the nearest ones may pick another of several tied places.
LIBRARY_PROGRAMS = []
LIBRARY_NAMES = []
ADDED_PROGRAMS = []  # run where they were built, checked as their kind allows
ADDED_NAMES = []
# The programs given on the command line (give()), after every listed one; any executable that
# speaks the programs' protocol, held to the linear twin of its kind as strictly as that kind
# allows.
GIVEN_PROGRAMS = []
ALL_PROGRAMS = []
# The linear twin of each kind: the program whose answers and times the others are held
# against.
LINEAR_TWINS = {}
_LIST_FILE = "programs.json"
_list_problem = None  # why no list was found, said when the programs are looked for


def _list_candidates(bin_dir) -> list:
    """Where the list may be, in order: the build tree of `bin_dir`, beside these scripts (an
    installed tree), the build tree that PLACE_BIN_DIR names, the default build tree."""
    folders = [Path(bin_dir)] if bin_dir is not None else []
    folders.append(None)
    if os.environ.get("PLACE_BIN_DIR"):
        folders.append(Path(os.environ["PLACE_BIN_DIR"]))
    folders.append(DEFAULT_BIN_DIR)
    return [HERE / _LIST_FILE if f is None else f.parent / "compare" / _LIST_FILE
            for f in folders]


def _read_list(path: Path) -> list:
    entries = json.loads(path.read_text(encoding="utf-8"))
    return [(Program(e["name"], e["kind"], e["strategy"], e["check"],
                     e["origin"] == "library", e["origin"] == "added"), e["origin"], e["built"])
            for e in entries]


def select(bin_dir=None) -> None:
    """Reads the list of programs of the build whose programs are in `bin_dir` into the lists
    above; for a folder that is no build tree's bin folder (programs given one by one, stand-ins)
    the first of _list_candidates that has one. A build configured before the list existed has
    none; then the lists stay empty and find_programs says which build lacks it."""
    global _list_problem
    candidates = _list_candidates(bin_dir)
    if bin_dir is not None and (Path(bin_dir).parent / "CMakeCache.txt").is_file():
        candidates = candidates[:1]  # a build tree's own programs, by its own list or none
    for path in candidates:
        try:
            listed = _read_list(path)
        except FileNotFoundError:
            continue
        except (OSError, ValueError, KeyError, TypeError) as e:
            _list_problem = f"the list of programs {path} cannot be read: {e}"
            break
        # A library program whose library was not found stays listed: the comparison names it
        # in its help and takes it where it was built elsewhere (--program).
        listed = [(p, origin) for p, origin, built in listed if built or origin == "library"]
        for target, origin in ((PROGRAMS, "own"), (LIBRARY_PROGRAMS, "library"),
                               (ADDED_PROGRAMS, "added")):
            target[:] = [p for p, o in listed if o == origin]
        NAMES[:] = [p.name for p in PROGRAMS]
        LIBRARY_NAMES[:] = [p.name for p in LIBRARY_PROGRAMS]
        ADDED_NAMES[:] = [p.name for p in ADDED_PROGRAMS]
        GIVEN_PROGRAMS.clear()
        ALL_PROGRAMS[:] = PROGRAMS + LIBRARY_PROGRAMS + ADDED_PROGRAMS
        LINEAR_TWINS.clear()
        for p in PROGRAMS:
            if p.check == "file":
                LINEAR_TWINS.setdefault(p.kind, p.name)
        _list_problem = None
        return
    else:
        build = candidates[-1].parent.parent  # the build tree named last
        _list_problem = (f"{build} holds no list of programs (compare/{_LIST_FILE}): it was "
                         "configured before the list existed, or never; configure it with this "
                         f"checkout (cmake -S . -B {build}) and build it")
        if bin_dir is not None and len(candidates) > 1:
            _list_problem = (f"{bin_dir} is no build's bin folder, and no build names the "
                             f"programs to run there: {_list_problem}")
    for target in (PROGRAMS, NAMES, LIBRARY_PROGRAMS, LIBRARY_NAMES, ADDED_PROGRAMS, ADDED_NAMES,
                   GIVEN_PROGRAMS, ALL_PROGRAMS):
        target.clear()
    LINEAR_TWINS.clear()


select()


# How a given program is checked: as strictly as its kind allows, since nothing is known of how
# it chooses among records that tie.
GIVEN_CHECKS = {"id": "same_identifiers", "coord": "same_distance"}
GIVEN_STRATEGY = "given with --add"


def give(labels: dict) -> None:
    """Enters the programs given on the command line (label -> kind, "id" or "coord") after the
    listed ones, where every tool of this run finds them (ALL_PROGRAMS); select() clears them."""
    GIVEN_PROGRAMS[:] = [Program(label, kind, GIVEN_STRATEGY, GIVEN_CHECKS[kind], given=True)
                         for label, kind in labels.items()]
    ALL_PROGRAMS[:] = [p for p in ALL_PROGRAMS if not p.given] + GIVEN_PROGRAMS


def _runnable(path: Path) -> bool:
    return os.access(path, os.X_OK) and not path.is_dir()


def find_programs(bin_dir: Path, overrides: dict = None, library=None) -> dict:
    """name -> path of the five programs in `bin_dir`, of the library programs and of the added
    ones, `overrides` (name -> path) taking their place; raises MissingProgramError naming every
    one that cannot be run, or the build that has no list of programs. `library` names the
    library programs that must be there; None takes those that are (a library that was not
    found at build time leaves its program out); an added program runs where it is there."""
    if _list_problem:
        raise MissingProgramError(_list_problem)
    overrides = overrides or {}
    paths, missing = {}, []
    for name in NAMES + (LIBRARY_NAMES if library is None else list(library)) + ADDED_NAMES:
        path = Path(overrides.get(name, Path(bin_dir) / name))
        if not _runnable(path):
            if (library is None and name in LIBRARY_NAMES) or name in ADDED_NAMES:
                continue
            missing.append(f"{name} ({path})")
        paths[name] = str(path)
    if missing:
        raise MissingProgramError("cannot run " + ", ".join(missing))
    return paths
