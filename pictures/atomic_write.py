"""Files written whole or not at all, for the comparison and the pictures alike.

A file is written under a temporary name in its own folder, flushed to the disk (a full disk
may only say so then) and renamed over its name; whatever goes wrong before the rename removes
the temporary file and leaves the old file, or none. mkstemp makes the temporary file private,
so before the rename it gets the mode of any other new file: what the umask leaves of 0o666.
"""

import os
import tempfile
from contextlib import contextmanager


def new_mode(base: int = 0o666) -> int:
    """`base` less the process's umask: the mode a new file (0o666) or folder (0o777) gets.
    The umask can only be read by setting it, and is set back at once."""
    mask = os.umask(0)
    os.umask(mask)
    return base & ~mask


@contextmanager
def replacing(path, prefix: str = None):
    """Yields (file, temporary path): a binary file beside `path` to write, which becomes
    `path` when the block ends normally. An exception in the block, or one from the flush or
    the rename, removes the temporary file and goes on; an OSError that names no file, or the
    temporary one (a full disk, say), goes on naming `path`, the file that was not written."""
    path = os.fspath(path)
    folder = os.path.dirname(os.path.abspath(path))
    stem, suffix = os.path.splitext(os.path.basename(path))
    try:
        fd, temporary = tempfile.mkstemp(prefix=prefix or f".{stem}.", suffix=suffix, dir=folder)
    except OSError as e:
        raise OSError(e.errno, e.strerror, path) from e
    try:
        with os.fdopen(fd, "wb") as f:
            yield f, temporary
            f.flush()
            os.fsync(f.fileno())
        os.chmod(temporary, new_mode())
        os.replace(temporary, path)
    except BaseException as e:
        try:
            os.remove(temporary)
        except FileNotFoundError:
            pass
        if isinstance(e, OSError) and e.filename in (None, temporary) and e.errno:
            raise OSError(e.errno, e.strerror, path) from e
        raise


def write_whole(path, data: bytes, prefix: str = None) -> None:
    """Writes `data` to `path` whole or not at all (see replacing)."""
    with replacing(path, prefix) as (f, _):
        f.write(data)
