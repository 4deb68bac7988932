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


# How a given program is checked: as strictly as its kind allows, since nothing is known of how
# it chooses among records that tie.
GIVEN_CHECKS = {"id": "same_identifiers", "coord": "same_distance"}
GIVEN_STRATEGY = "given with --add"
ORIGINS = ("own", "library", "added", "given")


def origin(program: Program) -> str:
    """Where a program comes from: "own" (the five), "library", "added" or "given"."""
    return "library" if program.library else "added" if program.added else \
        "given" if program.given else "own"


@dataclass(frozen=True)
class ProgramList:
    """The programs of one build, as select() reads them from the list that CMake keeps: the
    five (each linear twin first among the programs of its kind), the library programs, the
    added strategies, then the programs given on the command line (with_given). Each is checked
    against the linear twin of its kind as strictly as its answers allow: keyhash and keyswiss
    print exactly keyscan's lines; the nearest ones may pick another of several tied places."""

    programs: tuple = ()
    problem: Optional[str] = None  # why no list was found, said when the programs are looked for

    def of(self, which: str) -> list:
        """The programs of one origin (ORIGINS)."""
        return [p for p in self.programs if origin(p) == which]

    def names(self, which: Optional[str] = None) -> list:
        """The names of the programs of one origin, or of all of them."""
        return [p.name for p in self.programs if which is None or origin(p) == which]

    def by_name(self, name: str) -> Optional[Program]:
        return next((p for p in self.programs if p.name == name), None)

    @property
    def twins(self) -> dict:
        """kind -> the linear twin of that kind: the program whose answers and times the others
        are held against."""
        return linear_twins(self.programs)

    def with_given(self, labels: dict) -> "ProgramList":
        """This list with the programs given on the command line (label -> kind, "id" or
        "coord") after the listed ones: any executable that speaks the programs' protocol, held
        to the linear twin of its kind as strictly as that kind allows."""
        given = tuple(Program(label, kind, GIVEN_STRATEGY, GIVEN_CHECKS[kind], given=True)
                      for label, kind in labels.items())
        return ProgramList(tuple(p for p in self.programs if not p.given) + given, self.problem)


def linear_twins(programs) -> dict:
    """kind -> the name of the first of the five of that kind checked against the file."""
    twins = {}
    for p in programs:
        if origin(p) == "own" and p.check == "file":
            twins.setdefault(p.kind, p.name)
    return twins


# The list that CMake writes into the build tree (cmake/program_list.cmake), as
# compare/programs.json beside the bin folder, and beside these scripts when installed.
_LIST_FILE = "programs.json"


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


def select(bin_dir=None) -> ProgramList:
    """The list of programs of the build whose programs are in `bin_dir`; for a folder that is
    no build tree's bin folder (programs given one by one, stand-ins) the first of
    _list_candidates that has one. A build configured before the list existed has none; then
    the list is empty, and its problem says which build lacks it."""
    candidates = _list_candidates(bin_dir)
    if bin_dir is not None and (Path(bin_dir).parent / "CMakeCache.txt").is_file():
        candidates = candidates[:1]  # a build tree's own programs, by its own list or none
    for path in candidates:
        try:
            listed = _read_list(path)
        except FileNotFoundError:
            continue
        except (OSError, ValueError, KeyError, TypeError) as e:
            return ProgramList(problem=f"the list of programs {path} cannot be read: {e}")
        # A library program whose library was not found stays listed: the comparison names it
        # in its help and takes it where it was built elsewhere (--program).
        listed = [(p, o) for p, o, built in listed if built or o == "library"]
        return ProgramList(tuple(p for which in ("own", "library", "added")
                                 for p, o in listed if o == which))
    build = candidates[-1].parent.parent  # the build tree named last
    problem = (f"{build} holds no list of programs (compare/{_LIST_FILE}): it was configured "
               f"before the list existed, or never; configure it with this checkout (cmake -S . "
               f"-B {build}) and build it")
    if bin_dir is not None and len(candidates) > 1:
        problem = (f"{bin_dir} is no build's bin folder, and no build names the programs to run "
                   f"there: {problem}")
    return ProgramList(problem=problem)


def _runnable(path: Path) -> bool:
    return os.access(path, os.X_OK) and not path.is_dir()


def find_programs(listed: ProgramList, bin_dir: Path, overrides: dict = None,
                  library=None) -> list:
    """(program, path) of the five programs of `listed` in `bin_dir`, of the library programs
    and of the added ones, in the list's order, `overrides` (name -> path) taking their place;
    raises MissingProgramError naming every one that cannot be run, or the build that has no
    list of programs. `library` names the library programs that must be there; None takes those
    that are (a library that was not found at build time leaves its program out); an added
    program runs where it is there."""
    if listed.problem:
        raise MissingProgramError(listed.problem)
    overrides = overrides or {}
    library_names = listed.names("library")
    wanted = listed.of("own") + [p for p in listed.of("library")
                                 if library is None or p.name in library] + listed.of("added")
    found, missing = [], []
    for program in wanted:
        path = Path(overrides.get(program.name, Path(bin_dir) / program.name))
        if not _runnable(path):
            if (library is None and program.name in library_names) or program.added:
                continue
            missing.append(f"{program.name} ({path})")
        found.append((program, str(path)))
    if missing:
        raise MissingProgramError("cannot run " + ", ".join(missing))
    return found
