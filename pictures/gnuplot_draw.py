"""Drawing with gnuplot, for the search pictures and the comparison's plots alike.

Two rules keep text from a file or a command line out of gnuplot's commands:
  - such text enters a script only through text(), as single-quoted string constants, inside
    which gnuplot documents that it substitutes neither backquotes (a shell command) nor
    @macros; a quote is a constant of its own, and what cannot stand in one line of a script
    is replaced;
  - the picture's path never enters the script: gnuplot writes to its standard output, which
    draw() points at a temporary file beside the picture, checks once gnuplot has finished and
    only then renames (atomic_write.py). A picture is written whole or not at all.
"""

import os
import shutil
import subprocess
from pathlib import Path

import atomic_write

# What a complete picture ends with: PNG's end chunk (its length, type and checksum are fixed)
# and SVG's closing tag.
_PNG_START = b"\x89PNG\r\n\x1a\n"
_PNG_END = b"\x00\x00\x00\x00IEND\xaeB`\x82"
_SVG_END = b"</svg>"


class DrawError(Exception):
    """A picture that was not drawn; nothing is left under its name or a temporary one."""


def have_gnuplot() -> bool:
    return shutil.which("gnuplot") is not None


def _shown(c: str) -> str:
    code = ord(c)
    # Control characters would end the command (a newline) or the string (NUL); a lone
    # surrogate (undecodable bytes) cannot be encoded for gnuplot at all.
    if code < 0x20 or code == 0x7f or 0xd800 <= code < 0xe000:
        return "\ufffd"
    return c


def text(value) -> str:
    """`value` as a gnuplot string expression that gnuplot takes as it stands: single-quoted
    pieces, each control character and undecodable byte as U+FFFD. gnuplot's scanner reads a
    doubled quote inside single quotes only now and then (not two in a row, not at the start),
    so each quote of `value` is a constant "'" of its own, joined to the pieces with `.`. Put
    it where gnuplot takes a string (a title, a label, a tic), never inside another string."""
    pieces = "".join(map(_shown, str(value))).split("'")
    parts = [p for i, piece in enumerate(pieces)
             for p in ([] if i == 0 else ['"\'"']) + ([f"'{piece}'"] if piece else [])]
    if len(parts) == 1:
        return parts[0]
    return "(" + " . ".join(parts) + ")" if parts else "''"


def terminal(image, width: int, height: int, font_size: int, enhanced: bool = False) -> str:
    """The `set terminal` line for `image`: SVG for a name ending in .svg, PNG otherwise, the
    font one point larger in SVG, which renders it smaller."""
    mode = "enhanced" if enhanced else "noenhanced"
    if str(image).endswith(".svg"):
        return f"set terminal svg size {width},{height} dynamic {mode} font 'sans,{font_size + 1}'"
    return f"set terminal pngcairo size {width},{height} {mode} font 'sans,{font_size}'"


def _incomplete(path: str, svg: bool) -> str:
    """Why the picture at `path` is not whole, or "" when it is."""
    size = os.path.getsize(path)
    if size == 0:
        return "gnuplot wrote nothing"
    with open(path, "rb") as f:
        head = f.read(len(_PNG_START))
        f.seek(max(size - 64, 0))
        tail = f.read()
    if svg:
        return "" if tail.rstrip().endswith(_SVG_END) else "the SVG has no closing tag"
    if head != _PNG_START:
        return "gnuplot wrote something other than a PNG"
    return "" if tail.endswith(_PNG_END) else "the PNG has no end chunk"


def draw(script: str, image) -> None:
    """Runs gnuplot on `script`, which sets a terminal for `image` (see terminal()) and no
    output, and gives the picture the name `image` once it is complete. Raises DrawError,
    leaving nothing behind, when gnuplot is missing or fails or the picture is not whole
    (a full disk, say)."""
    if not have_gnuplot():
        raise DrawError("gnuplot is not installed (Debian: gnuplot-nox): nothing drawn")
    image = Path(image)
    try:
        with atomic_write.replacing(image) as (out, temp):
            done = subprocess.run(["gnuplot"], input=script.encode("utf-8"), stdout=out,
                                  stderr=subprocess.PIPE)
            message = done.stderr.decode("utf-8", "replace").strip()
            if done.returncode != 0:
                raise DrawError(f"gnuplot failed to draw {image}: {message}")
            out.flush()
            os.fsync(out.fileno())  # a full disk may only say so here
            why = _incomplete(temp, image.suffix == ".svg")
            if why:
                raise DrawError(f"gnuplot failed to draw {image}: {why}"
                                + (f" ({message})" if message else ""))
    except OSError as e:
        raise DrawError(f"gnuplot failed to draw {image}: {e}") from e
