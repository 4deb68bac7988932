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
    the rename, removes the temporary file and goes on."""
    path = os.fspath(path)
    folder = os.path.dirname(os.path.abspath(path))
    stem, suffix = os.path.splitext(os.path.basename(path))
    fd, temporary = tempfile.mkstemp(prefix=prefix or f".{stem}.", suffix=suffix, dir=folder)
    try:
        with os.fdopen(fd, "wb") as f:
            yield f, temporary
            f.flush()
            os.fsync(f.fileno())
        os.chmod(temporary, new_mode())
        os.replace(temporary, path)
    except BaseException:
        try:
            os.remove(temporary)
        except FileNotFoundError:
            pass
        raise


def write_whole(path, data: bytes, prefix: str = None) -> None:
    """Writes `data` to `path` whole or not at all (see replacing)."""
    with replacing(path, prefix) as (f, _):
        f.write(data)
