"""How each program's answers are held against its linear twin or the place file
(agreement.py).

The built programs are looked up in the folder named by PLACE_BIN_DIR (default
build/release/bin).
"""

import unittest
import unittest.mock

from compare import agreement
from compare.testing import helper_answers


class AgreementTest(unittest.TestCase):
    """Answers that do not line up with the queries, or queries that are no finite point."""

    AB = [(b"A", b"1", b"1", b"1"), (b"B", b"3", b"-1", b"-1")]

    def test_misaligned_identifier_answers_are_differences(self):
        _, places = helper_answers(self.AB, b"1\n2\n")
        ok = ["1: A 1.000000 1.000000", "2: not found"]
        for answers, reason in [
            (ok[:1], "does not match"),  # a query left unanswered
            (ok + ["3: not found"], "only 2 were asked"),
            (["2: not found", "1: A 1.000000 1.000000"], "does not match"),
        ]:
            with self.subTest(answers=answers):
                differences = agreement.check_id_file(answers, [1, 2], places)
                self.assertIn(reason, differences[0].reason)
                self.assertIn(reason, " ".join(d.reason for d in differences))
        self.assertEqual(agreement.check_id_file(ok, [1, 2], places), [])
        self.assertIn("answered 1 of 2", agreement.check_same_identifiers(
            ok[:1], ok, [1, 2], places)[0].reason)

    def test_any_place_answers_a_query_that_is_no_point(self):
        def line(query, place):
            return "(%s,%s): %s" % (query + (place,))
        a, b = "A (1.000000,1.000000)", "B (-1.000000,-1.000000)"
        for query, text in [(b"inf 0", ("inf", "0.000000")), (b"nan 0", ("nan", "0.000000")),
                            (b"1e200 0", ("%f" % 1e200, "0.000000"))]:
            with self.subTest(query=query):
                ours, theirs = [line(text, b)], [line(text, a)]
                queries, places = helper_answers(self.AB, b"", query, [
                    ("nearscan", theirs, None), ("nearsplit", ours, theirs)])
                self.assertEqual(agreement.check_coord_file(theirs, queries.coord, places), [])
                self.assertEqual(agreement.check_same_distance(ours, theirs, queries.coord,
                                                               places), [])
        ours, theirs = [line(("2.000000", "2.000000"), b)], [line(("2.000000", "2.000000"), a)]
        queries, places = helper_answers(self.AB, b"", b"2 2", [("nearsplit", ours, theirs)])
        far = agreement.check_same_distance(ours, theirs, queries.coord, places)
        self.assertIn("lies at distance", far[0].reason)

    def test_places_at_no_finite_distance_are_equally_far(self):
        # A place without a position is as far as one whose squares overflow, and farther
        # than any place at a finite distance.
        records = [(b"N", b"1", b"nan", b"0"), (b"F", b"2", b"1e200", b"0"),
                   (b"A", b"3", b"1", b"1")]
        none, far, near = ("(0.000000,0.000000): N (nan,0.000000)",
                           "(0.000000,0.000000): F (%f,0.000000)" % 1e200,
                           "(0.000000,0.000000): A (1.000000,1.000000)")
        for ours, theirs, agree in [(none, far, True), (far, none, True), (none, none, True),
                                    (none, near, False), (far, near, False)]:
            with self.subTest(ours=ours, theirs=theirs):
                queries, places = helper_answers(records, b"", b"0 0",
                                                 [("nearsplit", [ours], [theirs])])
                differences = agreement.check_same_distance([ours], [theirs], queries.coord,
                                                            places)
                self.assertEqual(differences == [], agree, differences)


if __name__ == "__main__":
    unittest.main()
