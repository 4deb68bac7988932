"""The report folder of --report: built under a temporary name beside its target and renamed
into place once complete; on any failure or interrupt the temporary folder is removed, so a
report folder is always whole. An existing folder is replaced only with --force, only when it
holds a report written here (its index.html carries GENERATOR and the list of the files that the
report wrote, files_meta), and only when it holds nothing else: what the user keeps there, or
added to the report, is never deleted. Only the listed files are removed, and only where each is
a plain name of a regular file in the folder itself: a page that lists anything else (a path, a
link, a folder) is not of a report written here, and nothing outside the folder is ever touched.
"""

import html
import os
import re
import shutil
import stat
import tempfile
from contextlib import contextmanager

from pictures import atomic_write, termination


GENERATOR = '<meta name="generator" content="compare.py --report">'


class ReportError(Exception):
    pass


# The files a report wrote, listed in its index page beside GENERATOR, so that --force removes
# those and nothing else.
_FILES = re.compile(r'<meta name="report-files" content="([^"]*)">')


def report_files(path: str):
    """The names of the files that the report in folder `path` wrote, as its index page lists
    them; "" when the page is of an earlier comparison that did not list them, None when `path`
    is no folder (or a link to one) holding a report written here."""
    if os.path.islink(path) or not os.path.isdir(path):
        return None
    try:
        with open(os.path.join(path, "index.html"), encoding="utf-8", errors="replace") as f:
            head = f.read(65536)
    except OSError:
        return None
    if GENERATOR not in head:
        return None
    listed = _FILES.search(head)
    return html.unescape(listed[1]).split() if listed else ""


def _own_name(name: str) -> bool:
    """Whether `name` can only name an entry of the folder itself: no path, not the folder or
    its parent, no control character or byte that is no UTF-8."""
    return name not in (".", "..") and "/" not in name and os.sep not in name and \
        name.isprintable()


def _foreign(path: str, files: list) -> list:
    """What folder `path` holds that is not one of `files` as a plain file."""
    found = []
    for entry in sorted(os.scandir(path), key=lambda e: e.name):
        if entry.name not in files or not entry.is_file(follow_symlinks=False):
            found.append(entry.name)
    return found


def target_problem(target: str, force: bool):
    """Why `target` cannot take the report (a message), or None."""
    if not os.path.isdir(os.path.dirname(os.path.abspath(target))):
        return f"the folder of {target} does not exist"
    if not os.path.lexists(target):
        return None
    if not force:
        return f"{target} exists: give --force to replace it, or name another folder"
    files = report_files(target)
    if files is None:
        return (f"{target} exists and is not a report folder written by compare.py: it is not "
                "replaced, even with --force")
    if files == "":
        return (f"{target} is a report of an earlier compare.py, which did not list its files: "
                "it is not replaced, even with --force; remove it yourself")
    if strange := [name for name in files if not _own_name(name)]:
        return (f"{target} has a page that lists {_some(list(map(repr, strange)))} among the "
                "report's files, which is no name of a file in the folder: it is not "
                "replaced, even with --force")
    try:
        foreign = _foreign(target, files)
    except OSError as e:
        return f"{target} cannot be read: {e.strerror}"
    if foreign:
        return (f"{target} holds what no report wrote ({_some(foreign)}): it is not replaced, "
                "even with --force; move that away first")
    return None


def _some(names: list) -> str:
    """The first five of `names`, and how many more there are."""
    return ", ".join(names[:5]) + (f" and {len(names) - 5} more" if len(names) > 5 else "")


@contextmanager
def report_folder(target: str, force: bool, note=None):
    """A fresh temporary folder beside `target` to write the report into; renamed to `target`
    when the block ends normally (and said so through `note`), removed when it ends with an
    exception or an interrupt."""
    parent = os.path.dirname(os.path.abspath(target))
    name = os.path.basename(os.path.abspath(target))
    try:
        temporary = tempfile.mkdtemp(prefix=f".{name}-", suffix=".partial", dir=parent)
    except OSError as e:
        raise ReportError(f"cannot make the report folder {target}: {e.strerror}") from e
    try:
        # mkdtemp makes the folder private; a report gets the mode of any other new folder.
        os.chmod(temporary, atomic_write.new_mode(0o777))
        yield temporary
        kept = _move_into_place(temporary, target, force, parent, name)
    except BaseException as e:
        shutil.rmtree(temporary, ignore_errors=True)
        # A file of the report that could not be written is named where it would have been.
        if isinstance(e, OSError) and e.errno and isinstance(e.filename, str) and \
                e.filename.startswith(temporary + os.sep):
            raise OSError(e.errno, e.strerror,
                          os.path.join(target, e.filename[len(temporary) + 1:])) from e
        raise
    if note:
        note(f"report written to {os.path.join(target, 'index.html')}")
        if kept:
            note(f"report: what was added to the earlier report during the run is in {kept}")


def _move_into_place(temporary: str, target: str, force: bool, parent: str, name: str):
    """Renames `temporary` to `target`; an earlier report there steps aside first, so that the
    target always holds a whole report, and then only the files it listed are removed. Returns
    the folder of the earlier report when something appeared in it meanwhile (kept there), else
    None."""
    problem = target_problem(target, force)  # the target may have appeared during the run
    if problem:
        raise ReportError(problem)
    if not os.path.lexists(target):
        os.rename(temporary, target)
        return None
    files = report_files(target)
    # An ending signal waits until the swap is done: it would leave the earlier report under
    # a temporary name and no report at the target.
    with termination.signals_deferred():
        old = tempfile.mkdtemp(prefix=f".{name}-", suffix=".old", dir=parent)
        os.rename(target, old)
        try:
            os.rename(temporary, target)
        except BaseException:
            os.rename(old, target)
            raise
        _remove_listed(old, files)
        try:
            os.rmdir(old)
        except OSError:
            return old
    return None


def _remove_listed(folder: str, files: list) -> None:
    """Removes from `folder` each of `files` that is a plain name of a regular file in it, by
    name relative to the folder itself, so that no link or path leads anywhere else."""
    fd = os.open(folder, os.O_RDONLY | os.O_DIRECTORY | os.O_NOFOLLOW)
    try:
        for name in filter(_own_name, files):
            try:
                if stat.S_ISREG(os.lstat(name, dir_fd=fd).st_mode):
                    os.unlink(name, dir_fd=fd)
            except FileNotFoundError:
                pass
    finally:
        os.close(fd)


def files_meta(files: list) -> str:
    """The line of a report's page that lists the files the report wrote (report_files)."""
    return f'<meta name="report-files" content="{html.escape(" ".join(files), quote=True)}">'
