"""Whether the files that a comparison is asked to write stay clear of its inputs and of each
other, decided before anything runs: an export written over the place file, a query file or a
program would destroy it, and two exports of one name would leave only the last.

A file is known by its device and inode where it exists (so a second name, a hard link or a
symbolic link is seen through), and by its folder's real path and its own name where it does
not exist yet.
"""

import os


def _identity(path: str):
    """(device, inode) of what `path` names, links followed, or None when it names nothing."""
    try:
        st = os.stat(path)
    except (OSError, ValueError):
        return None
    return st.st_dev, st.st_ino


def _location(path: str) -> str:
    """The path that `path` would be written at: its folder's real path and its own name."""
    absolute = os.path.abspath(path)
    return os.path.join(os.path.realpath(os.path.dirname(absolute)), os.path.basename(absolute))


def _same(a: str, b: str) -> bool:
    if _location(a) == _location(b):
        return True
    first, second = _identity(a), _identity(b)
    return first is not None and first == second


def _inside(path: str, folder: str) -> bool:
    """Whether `path` lies in `folder` or below it (a folder that may not exist yet)."""
    top = _location(folder)
    real = os.path.realpath(path)
    return any(p == top or p.startswith(top + os.sep) for p in (_location(path), real))


def clash(outputs: list, inputs: list, folders: list = ()):
    """Why the outputs cannot be written (a message), or None. `outputs` and `inputs` are
    (what, path) pairs, such as ("--csv", "rows.csv") and ("the place file", "p.tsv");
    `folders` are (what, path) of folders that an output replaces whole (a report), in which no
    other output or input may lie."""
    for i, (what, path) in enumerate(outputs):
        for input_what, input_path in inputs:
            if _same(path, input_path):
                return f"{what} {path} is {input_what}: it would be written over"
        for other_what, other in outputs[:i]:
            if _same(path, other):
                return f"{what} {path} is also the file of {other_what}: name another file"
    for what, folder in folders:
        for other_what, path in list(outputs) + list(inputs):
            if _inside(path, folder):
                return (f"{other_what} {path} lies in the folder of {what} {folder}, which is "
                        "replaced whole: name a file outside it")
    return None
