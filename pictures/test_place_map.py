"""Tests of the map of a place file: which places it draws, how many places each dot stands
for, the places it cannot draw, and the drawing itself where gnuplot is installed."""

import os
import tempfile
import threading
import unittest
from pathlib import Path

from pictures import gnuplot_draw, place_map

HERE = Path(__file__).resolve().parent


HEADER = (HERE.parent / "sample" / "places.tsv").open(encoding="utf-8").readline()


def place_file(folder: str, points: list) -> str:
    """A place file of the (lon, lat) texts, every other column empty."""
    path = os.path.join(folder, "places.tsv")
    with open(path, "w", encoding="utf-8") as f:
        f.write(HEADER)
        for lon, lat in points:
            f.write("\t".join(["p", "", "", "1", "", "", lon, lat] + [""] * 16) + "\n")
    return path


class PlaceMapTest(unittest.TestCase):
    def test_counts_every_place_at_a_drawn_point_and_skips_what_cannot_be_drawn(self):
        points = [("1.5", "2")] * 5 + [("-3", "4"), ("nan", "1"), ("200", "0"), ("x", "1")]
        points.append(("7", "8"))
        with tempfile.TemporaryDirectory() as folder:
            sample = place_map.sample_places(place_file(folder, points))
        self.assertEqual(sample["places"], 7)
        self.assertEqual(sorted(sample["dots"]), [(-3.0, 4.0, 1), (1.5, 2.0, 5), (7.0, 8.0, 1)])
        self.assertEqual(sample["dots"][-1], (1.5, 2.0, 5), "the most shared drawn last")

    def test_a_pipe_is_read_once_and_counted_as_the_file(self):
        # As a shell's <(cat places.tsv) gives it: the map reads its places twice.
        points = [("1.5", "2")] * 5 + [("-3", "4")]
        with tempfile.TemporaryDirectory() as folder:
            content = Path(place_file(folder, points)).read_bytes()
        read, write = os.pipe()
        feeder = threading.Thread(target=lambda: (os.write(write, content), os.close(write)))
        feeder.start()
        try:
            sample = place_map.sample_places(f"/dev/fd/{read}")
        finally:
            feeder.join()
            os.close(read)
        self.assertEqual(sorted(sample["dots"]), [(-3.0, 4.0, 1), (1.5, 2.0, 5)])

    def test_a_long_file_is_thinned_to_at_most_the_dots_asked_for_across_all_of_it(self):
        points = [(str(i * 0.36 - 180), "0") for i in range(1000)]
        with tempfile.TemporaryDirectory() as folder:
            sample = place_map.sample_places(place_file(folder, points), dots=100)
        self.assertLessEqual(len(sample["dots"]), 100)
        self.assertGreater(len(sample["dots"]), 50)
        lons = [lon for lon, _, _ in sample["dots"]]
        self.assertLess(min(lons), -170)
        self.assertGreater(max(lons), 170, "the end of the file is on the map too")

    @unittest.skipUnless(gnuplot_draw.have_gnuplot(), "gnuplot is not installed")
    def test_draws_a_whole_picture_under_a_title_that_gnuplot_must_not_run(self):
        with tempfile.TemporaryDirectory() as folder:
            places = place_file(folder, [("1", "2"), ("1", "2"), ("-50", "40")])
            for image in ("map.png", "map.svg"):
                target = os.path.join(folder, image)
                sample = place_map.place_map(places, target,
                                             title="`touch pwned` @x ' \" \n")
                self.assertEqual(sample["places"], 3)
                self.assertGreater(os.path.getsize(target), 1000)
            self.assertFalse(os.path.exists("pwned"))
            self.assertEqual(sorted(os.listdir(folder)), ["map.png", "map.svg", "places.tsv"])


if __name__ == "__main__":
    unittest.main()
