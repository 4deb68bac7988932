"""Tests that text from outside reaches gnuplot as text whatever it holds: each hostile string
goes through text() into a real gnuplot, which prints what it received and draws it into an
SVG, and both are read back. No gnuplot pass (macros, backquotes, quotes, escapes, comments)
may change a character of it.
"""

import html
import os
import re
import subprocess
import tempfile
import unittest
from pathlib import Path

from pictures import gnuplot_draw

HERE = Path(__file__).resolve().parent


NO_GNUPLOT = "gnuplot is not installed"

# (text from outside, what gnuplot must show): control characters and bytes that are no UTF-8
# show as U+FFFD, every other character as it is.
HOSTILE = [
    ("it's @GPVAL_PWD here", "it's @GPVAL_PWD here"),
    ("q'@GPVAL_TERMOPTIONS", "q'@GPVAL_TERMOPTIONS"),
    ("x'@m y", "x'@m y"),
    ("@m", "@m"),
    ("''@m''", "''@m''"),
    ("'", "'"),
    ('"', '"'),
    ("\"'\"'@GPVAL_VERSION", "\"'\"'@GPVAL_VERSION"),
    ("`echo ran`", "`echo ran`"),
    ("'`echo ran`'", "'`echo ran`'"),
    ("back\\slash\\", "back\\slash\\"),
    ("\\n\\t\\'\\\"", "\\n\\t\\'\\\""),
    ("$HOME ${x} $0", "$HOME ${x} $0"),
    ("a # not a comment", "a # not a comment"),
    ("semi; print 'ran'", "semi; print 'ran'"),
    ("%s %c %d %%", "%s %c %d %%"),
    ("line\nbreak", "line\ufffdbreak"),
    ("nul\0after", "nul\ufffdafter"),
    (os.fsdecode(b"bad \xff\xfe bytes"), "bad \ufffd\ufffd bytes"),
    ("Zürich 東京 ☃", "Zürich 東京 ☃"),
    ("", ""),
    ("long '@m " * 60, "long '@m " * 60),  # past one piece of the expression
]


def shown_svg_texts(svg: str) -> list:
    """The text of every text element of an SVG that gnuplot drew, unescaped."""
    return [html.unescape(re.sub(r"<[^>]*>", "", m))
            for m in re.findall(r"<text\b[^>]*>(.*?)</text>", svg, re.S)]


@unittest.skipUnless(gnuplot_draw.have_gnuplot(), NO_GNUPLOT)
class GnuplotTextTest(unittest.TestCase):
    def test_gnuplot_prints_what_it_was_given(self):
        script = "".join(f"print '<' . {gnuplot_draw.text(value)} . '>'\n"
                         for value, _ in HOSTILE)
        done = subprocess.run(["gnuplot"], input=script.encode("utf-8"), capture_output=True,
                              cwd=tempfile.gettempdir())
        printed = done.stderr.decode("utf-8").split("\n")
        for i, (value, shown) in enumerate(HOSTILE):
            with self.subTest(value=value):
                self.assertEqual(printed[i], f"<{shown}>", done.stderr.decode("utf-8"))
        self.assertEqual(done.returncode, 0)
        self.assertEqual(printed[len(HOSTILE):], [""])  # nothing else, no error, no "ran"

    def test_an_svg_draws_what_it_was_given(self):
        with tempfile.TemporaryDirectory() as folder:
            image = os.path.join(folder, "labels.svg")
            lines = [gnuplot_draw.terminal(image, 800, 2000, 10), "unset border",
                     "unset tics", f"set title {gnuplot_draw.text(HOSTILE[0][0])}"]
            lines += [f"set label {i + 1} {gnuplot_draw.text(value)} at graph 0, graph "
                      f"{1 - i / len(HOSTILE):.4f}" for i, (value, _) in enumerate(HOSTILE)]
            lines += ["plot [0:1] [0:1] -1 notitle"]
            gnuplot_draw.draw("\n".join(lines) + "\n", image)
            drawn = shown_svg_texts(Path(image).read_text("utf-8"))
            self.assertEqual(os.listdir(folder), ["labels.svg"])
        for value, shown in HOSTILE:
            with self.subTest(value=value):
                if shown:
                    self.assertIn(shown, drawn)
        self.assertEqual(drawn.count(HOSTILE[0][1]), 2)  # the title and its label


if __name__ == "__main__":
    unittest.main()
