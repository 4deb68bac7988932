"""What the pictures' tests share with each other and with the comparison's: place files,
a stand-in gnuplot and a full disk."""

import contextlib
import os
import subprocess
import sys
import unittest
import unittest.mock
from pathlib import Path

# The header line of a place file, as the bundled sample has it.
HEADER = (Path(__file__).resolve().parent.parent / "sample" / "places.tsv").open(
    encoding="utf-8").readline()


def running(pid: int) -> bool:
    """Whether process `pid` still runs: a killed process that waits to be reaped does not."""
    try:
        with open(f"/proc/{pid}/stat", encoding="ascii", errors="replace") as f:
            return f.read().rpartition(")")[2].split()[0] != "Z"
    except FileNotFoundError:
        return False


def place_file(folder: str, name: str, places: list) -> str:
    """A place file of (name, osm_id, lon, lat) in the given order; every other column empty.
    A name may be bytes, for bytes that are not UTF-8."""
    path = os.path.join(folder, name)
    with open(path, "wb") as f:
        f.write(HEADER.encode())
        for place_name, osm_id, lon, lat in places:
            raw = place_name if isinstance(place_name, bytes) else place_name.encode()
            numbers = (str(v).encode() for v in (osm_id, "", "", lon, lat))
            f.write(b"\t".join([raw, b"", b"", *numbers] + [b""] * 16) + b"\n")
    return path


def fake_gnuplot(folder: str, output: bytes, status: int = 0) -> dict:
    """An environment whose gnuplot reads its script, prints `output` and exits with
    `status`."""
    fake = os.path.join(folder, "fake-bin")
    os.makedirs(fake, exist_ok=True)
    with open(os.path.join(fake, "gnuplot"), "w") as f:
        f.write(f"#!{sys.executable}\nimport sys\nsys.stdin.read()\n"
                f"sys.stdout.buffer.write({output!r})\nsys.stderr.write('fake gnuplot\\n')\n"
                f"sys.exit({status})\n")
    os.chmod(os.path.join(fake, "gnuplot"), 0o755)
    return dict(os.environ, PATH=fake + os.pathsep + os.environ.get("PATH", ""))


@contextlib.contextmanager
def full_disk(test: unittest.TestCase, folder: str):
    """A folder on a file system of 4 KiB, too small for any picture; skips the test where
    such a file system cannot be mounted (not root, or no permission)."""
    mount = os.path.join(folder, "full")
    os.mkdir(mount)
    done = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=4k", "tmpfs", mount],
                          capture_output=True)
    if done.returncode != 0:
        test.skipTest(f"cannot mount a small tmpfs: {done.stderr.decode().strip()}")
    try:
        yield mount
    finally:
        subprocess.run(["umount", mount], check=True)
