"""The programs that the comparison runs, each with the kind of query it answers and how its
answers are checked; the one list of them for every Python tool of the project.

A check names a function of agreement.py: "reference" holds a program against the place file,
"same_lines" against its reference's lines exactly, "same_identifiers" against the identifiers
its reference finds (another carrier of a shared identifier allowed), and "same_distance"
against its reference's distance from the query.
"""

import os
from dataclasses import dataclass
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
DEFAULT_BIN_DIR = ROOT / "build" / "release" / "bin"


@dataclass(frozen=True)
class Program:
    name: str
    kind: str  # "id" (one identifier a line) or "coord" (longitude and latitude a line)
    strategy: str
    check: str  # how its answers are judged; see the module comment


PROGRAMS = [  # each reference comes first among the programs of its kind
    Program("keyscan", "id", "linear scan of the records", "reference"),
    Program("keylist", "id", "linear scan of identifier pairs", "same_lines"),
    Program("keyhalving", "id", "sorted pairs, halving search", "same_identifiers"),
    Program("nearscan", "coord", "linear scan, planar distance", "reference"),
    Program("nearsplit", "coord", "2-d k-d tree", "same_distance"),
]
NAMES = [p.name for p in PROGRAMS]

# The program of each kind whose answers and times the others are held against.
REFERENCES = {"id": "keyscan", "coord": "nearscan"}


class MissingProgramError(Exception):
    pass


def find_programs(bin_dir: Path, overrides: dict = None) -> dict:
    """name -> path of every program in `bin_dir`, `overrides` (name -> path) taking their
    place; raises MissingProgramError naming every one that cannot be run."""
    overrides = overrides or {}
    paths, missing = {}, []
    for name in NAMES:
        path = Path(overrides.get(name, Path(bin_dir) / name))
        if not os.access(path, os.X_OK) or path.is_dir():
            missing.append(f"{name} ({path})")
        paths[name] = str(path)
    if missing:
        raise MissingProgramError("cannot run " + ", ".join(missing))
    return paths
