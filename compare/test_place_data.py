"""The queries and the answers as the answer_places helper reads them (place_data.py).

The built programs are looked up in the folder named by PLACE_BIN_DIR (default
build/release/bin).
"""

import math
import os
import tempfile
import unittest
import unittest.mock

from compare import place_data
from compare.testing import DATA, HELPER, helper_answers


class QueryReadingTest(unittest.TestCase):
    """Queries and places are read as the programs read them, through answer_places."""

    def test_identifier_and_coordinate_lines(self):
        ids = [(b"42", 42), (b"  17 and more", 17), (b"-3", -3), (b"abc", 0), (b"", 0),
               ("\u0663".encode(), 0),  # an Arabic-Indic digit: 0
               (b"99999999999999999999", 2**63 - 1), (b"-" + b"9" * 4300, -2**63), (b"+5x", 5),
               (b"7\x009", 7)]
        coords = [
            (b"12.5 55.7", (12.5, 55.7)), (b"-4.9\t-5.1 text", (-4.9, -5.1)),
            (b"1e 2", (1.0, 2.0)), (b"1.e 2", (1.0, 2.0)), (b"0x1p 2", (1.0, 2.0)),
            (b"0x1p4 1e2", (16.0, 100.0)), (b"inf 0", (math.inf, 0.0)), (b"1e5e 2", None),
            (b"0x 2", None), (b"1,2", None), (b"", None), (b"7", None),
            (b"1\x00 2", None),  # the programs' scan stops at a zero byte
            (b"0x1p99999 1e-400", (math.inf, 0.0)), (b"-0 0x1p-1074", (-0.0, 5e-324)),
        ]
        # The last line has no line feed: it is read all the same.
        queries, _ = helper_answers([], b"\n".join(line for line, _ in ids),
                                    b"\n".join(line for line, _ in coords) + b"\nnan -nan")
        self.assertEqual(queries.id, [needle for _, needle in ids])
        answered = [query for _, query in coords if query is not None]
        self.assertEqual(queries.coord[:-1], answered)
        self.assertEqual(math.copysign(1, queries.coord[-2][0]), -1)  # -0 stays negative
        self.assertTrue(all(map(math.isnan, queries.coord[-1])))
        # Each echo is the programs' own "%f", the sign of a NaN included.
        self.assertEqual(queries.echoes[:2], ["(12.500000,55.700000): ",
                                              "(-4.900000,-5.100000): "])
        self.assertEqual(queries.echoes[-3:], ["(inf,0.000000): ", "(-0.000000,0.000000): ",
                                               "(nan,-nan): "])

    def test_identifier_lines_and_exact_distances(self):
        records = [(b"Ber\0lin", b"7", b"13.4", b"52.5"), (b"P", b"1", b"1", b"1"),
                   (b"P", b"2", b"1.0000001", b"1"), (b"Q", b"1", b"0", b"4"),
                   (b"O", b"3", b"0", b"0"), (b"Empty", b"9", b"", b"")]
        coord_lines = [b"(0.000000,0.000000): P (1.000000,1.000000)",
                       b"(0.000000,0.000000): Q (0.000000,4.000000)",
                       b"(0.000000,0.000000): O (0.000000,0.000000)",
                       b"(0.000000,0.000000): Ber (13.400000,52.500000)",
                       b"(0.000000,0.000000): Berlin (13.400000,52.500000)"]
        lines = [line.decode() for line in coord_lines]
        # Each answer differs from the twin's (Berlin) for all three queries: all are looked up.
        _, places = helper_answers(records, b"7\n1\n5\n9\n7\n", b"3 0\nnan 0\n1e200 0\n",
                                   [("nearsplit", [line] * 3, [lines[4]] * 3)
                                    for line in lines[:4]])
        self.assertEqual(places.records, 6)
        self.assertEqual(places.id_lines, {
            7: ["7: Ber 13.400000 52.500000"],  # a name ends at a zero byte, as printed
            1: ["1: P 1.000000 1.000000", "1: Q 0.000000 4.000000"],  # in file order
            5: ["5: not found"], 9: ["9: Empty 0.000000 0.000000"]})  # empty columns: 0
        # Both P print alike; Ber's position is that of the record whose name ends early.
        self.assertEqual([places.count(*key) for key in [
            ("P", "(1.000000,1.000000)"), ("Q", "(0.000000,4.000000)"),
            ("Ber", "(13.400000,52.500000)"), ("Berlin", "(13.400000,52.500000)"),
            ("P", "(1.000000,1.000001)")]], [2, 1, 1, 0, 0])
        distances = {(name, i): places.distances_to(name, position, i)
                     for name, position in [("P", "(1.000000,1.000000)"),
                                            ("Q", "(0.000000,4.000000)"),
                                            ("O", "(0.000000,0.000000)")] for i in range(3)}
        self.assertEqual((distances[("Q", 0)], distances[("O", 0)]), ([5.0], [3.0]))
        self.assertEqual(distances[("O", 2)], [math.inf])  # the square overflows, no error
        self.assertTrue(all(map(math.isnan, distances[("O", 1)])))
        # The two P lie a rounding step or more apart, and each keeps its own distance.
        self.assertEqual(len(set(distances[("P", 0)])), 2)
        self.assertLess(distances[("P", 0)][1], distances[("P", 0)][0])

    def test_files_that_cannot_be_read_as_place_files(self):
        header = (DATA / "places.tsv").read_bytes().split(b"\n", 1)[0] + b"\n"
        with tempfile.TemporaryDirectory() as folder:
            queries = os.path.join(folder, "queries.txt")
            with open(queries, "wb") as f:
                f.write(b"1\n")
            for what, content, error in [
                ("empty", b"", "does not start with the place file header line"),
                ("another header", header.replace(b"name", b"nom", 1) + b"x\n",
                 "does not start with the place file header line"),
                ("a folder", None, "Is a directory"),
                ("missing", False, "No such file"),
            ]:
                with self.subTest(what):
                    path = os.path.join(folder, what)
                    if content is None:
                        os.mkdir(path)
                    elif content is not False:
                        with open(path, "wb") as f:
                            f.write(content)
                    with tempfile.TemporaryDirectory() as work:
                        with self.assertRaisesRegex((place_data.PlaceFileError, OSError),
                                                    error):
                            place_data.read_answers(HELPER, path, queries, queries,
                                                    place_data.Queries([1]), {}, work)
                        self.assertEqual(os.listdir(work), [])  # the helper's input went


if __name__ == "__main__":
    unittest.main()
