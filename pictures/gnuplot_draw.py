"""Drawing with gnuplot, for the search pictures and the comparison's plots alike.

Two rules keep text from a file or a command line out of gnuplot's commands:
  - such text enters a script only through text(), as numbers that gnuplot turns back into its
    bytes: no character of it stands in the script, so that no quoting can go wrong and no
    macro, backquote or escape can be read in it; what cannot stand in a string at all (a
    control character, a byte that is no UTF-8) is replaced;
  - the picture's path never enters the script: gnuplot writes to its standard output, which
    draw() points at a temporary file beside the picture, checks once gnuplot has finished and
    only then renames (atomic_write.py). A picture is written whole or not at all.
"""

import os
import re
import shutil
from pathlib import Path

from pictures import atomic_write, termination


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


# Bytes per sprintf() of text(): each is an argument on gnuplot's evaluation stack, which holds
# a few hundred.
_PIECE = 64


def text(value) -> str:
    """`value` as a gnuplot string expression that holds no text of it at all: each byte of
    its UTF-8 is a number that sprintf's %c turns back into that byte, so that no pass of
    gnuplot's over the line (@macros, backquotes, quotes, backslash escapes, comments) can read
    any of it as anything but the string. Control characters and undecodable bytes are drawn
    as U+FFFD. Put it where gnuplot takes a string (a title, a label, a tic), never inside
    another string."""
    data = "".join(map(_shown, str(value))).encode("utf-8")
    pieces = [data[i:i + _PIECE] for i in range(0, len(data), _PIECE)]
    parts = [f'sprintf("{"%c" * len(piece)}", {", ".join(map(str, piece))})'
             for piece in pieces]
    if len(parts) == 1:
        return parts[0]
    return "(" + " . ".join(parts) + ")" if parts else "''"


_PIECE_EXPRESSION = r'sprintf\("(?:%c)+", ([\d, ]+)\)'
_TEXT_EXPRESSION = re.compile(rf"\({_PIECE_EXPRESSION}(?: \. {_PIECE_EXPRESSION})+\)|"
                              rf"{_PIECE_EXPRESSION}")


def readable(script: str) -> str:
    """`script` with each expression of text() shown as the text it stands for, in single
    quotes: a script as a reader (or a test) reads it. Not for gnuplot."""
    def shown(m: re.Match) -> str:
        numbers = re.findall(_PIECE_EXPRESSION, m[0])
        data = bytes(int(n) for group in numbers for n in group.split(", "))
        return "'" + data.decode("utf-8") + "'"
    return _TEXT_EXPRESSION.sub(shown, script)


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
            done = termination.run(["gnuplot"], script.encode("utf-8"), stdout=out)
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
