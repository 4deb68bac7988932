"""Medians, ranges, ratios and percentiles over repeated runs (stats.py), and the noise mark
that the rows and the tables take from them.

The built programs are looked up in the folder named by PLACE_BIN_DIR (default
build/release/bin).
"""

import unittest
import unittest.mock

from compare import measure, stats, tables
from compare import rows as comparison_rows
from compare.testing import ALL_PROGRAMS, TWINS


class StatisticsTest(unittest.TestCase):
    def test_summaries_percentiles_noise_and_ratios(self):
        for values, median, low, high in [
            ([5, 1, 3], 3, 1, 5),  # odd count: the middle run
            ([4, 1, 3, 10], 3.5, 1, 10),  # even count: halfway between the middle two
            ([7], 7, 7, 7),
            ([None, 2, 4], 3, 2, 4),  # a figure that a run lacks is left out
        ]:
            with self.subTest(values=values):
                s = stats.summarise(values)
                self.assertEqual((s.median, s.low, s.high), (median, low, high))
        self.assertIsNone(stats.summarise([None]))

        histogram = {0: 90, 1: 9, 40: 1}  # 100 lookups, 90 of them under a microsecond
        self.assertEqual(stats.latency(histogram), {"p50": 0, "p90": 0, "p99": 1, "max": 40})
        self.assertEqual([stats.microseconds_text(v) for v in (0, 1, 1234, None)],
                         ["<1", "1", "1,234", "-"])
        self.assertEqual(stats.percentile({3: 10}, 90), 3)  # 0.9 * 10 is rank 9, not 10
        self.assertEqual(stats.percentile({1: 9, 2: 1}, 90), 1)

        for values, resolution, noisy in [
            ([10, 11, 12], 0, False),  # spread 2, a quarter of 11 is 2.75
            ([10, 11, 14], 0, True),
            ([3, 4, 4], 1, False),  # one step of a millisecond clock
            ([0, 0, 2], 1, True),
            ([10] * 29 + [40], 0, False),  # one stall in thirty runs: a steady figure
            ([10] * 26 + [40] * 4, 0, True),  # more than the extreme tenth is slow
        ]:
            with self.subTest(values=values):
                self.assertEqual(stats.summarise(values).noisy(resolution), noisy)

        # Ratios are taken round by round; a zero denominator leaves its round out.
        ratio = stats.paired_ratio([10, 20, 30], [5, 5, 10])
        self.assertEqual((ratio.median, ratio.low, ratio.high), (3, 2, 4))
        self.assertEqual(stats.paired_ratio([1, 2], [0, 4]).median, 0.5)
        self.assertIsNone(stats.paired_ratio([1], [0]))
        # From ten rounds on, the most extreme tenth at each end leaves the range.
        stalled = stats.paired_ratio([1] * 9 + [50], [2] * 10)
        self.assertEqual((stalled.low, stalled.high), (0.5, 0.5))
        # One convention: N× faster or slower with the range, a range reaching 1 said so.
        for ratio, than, text, cell in [
            (ratio, "", "3.0× faster (2.0–4.0)", "3.0× faster (2.0–4.0)"),
            (stats.Ratio(0.25, 0.2, 0.5), "keyhash", "4.0× slower (2.0–5.0) than keyhash",
             "4.0× slower (2.0–5.0)"),
            # A bound that is not 1 never reads as 1.
            (stats.Ratio(1.4, 1.04, 2.5), "", "1.4× faster (1.04–2.5)", "1.4× faster (1.04–2.5)"),
            (stats.Ratio(1.003, 1.002, 1.004), "", "1.003× faster (1.002–1.004)",
             "1.003× faster (1.002–1.004)"),
            (stats.Ratio(13971, 13000, 14800), "", "14,000× faster (13,000–15,000)",
             "14,000× faster (13,000–15,000)"),
            (stats.Ratio(1.2, 0.5, 1.5), "keylist",
             "not distinguishable (2.0× slower to 1.5× faster) from keylist",
             "2.0× slower–1.5× faster"),
            (stats.Ratio(1.2, 0.96, 1.5), "g (given)",
             "not distinguishable (1.04× slower to 1.5× faster) from g (given)",
             "1.04× slower–1.5× faster"),
            (stats.Ratio(2, 2, 2), "", "2.0× faster", "2.0× faster"),  # a single round
            (stats.Ratio(1, 1, 1), "", "not distinguishable", "not distinguishable"),
        ]:
            with self.subTest(text=text):
                self.assertEqual(stats.speed_text(ratio, than), text)
                self.assertEqual(stats.speed_range(ratio), cell)
        self.assertEqual([stats.figure_text(v) for v in (0.0467, 19.91, 10744, 0, None)],
                         ["0.047", "19.9", "10,700", "0", "-"])
        self.assertEqual(stats.figure_text(61.113, like=19.91), "61.1")

    def test_noise_by_the_figures_own_resolution(self):
        """A mean per lookup is a whole-µs total over all the queries, known far below a
        microsecond; a millisecond reading moves by the clock's step."""
        keyscan = [{"round": k, "queries": 1000, "mean_query_us": 2.0, "reading_ms": 2,
                    "building_ms": 0, "total_query_us": 2000, "peak_kib": 4096}
                   for k in (1, 2, 3)]
        keyhash = [dict(run, mean_query_us=mean, reading_ms=reading,
                        total_query_us=round(mean * 1000)) for run, mean, reading in
                   zip(keyscan, (0.037, 0.047, 0.287), (2, 3, 3))]  # 7.8x apart below 1 µs
        programs = {p.name: p for p in ALL_PROGRAMS}
        contenders = [measure.Contender(programs[name], "current", name, runs=runs,
                                        agree="yes") for name, runs in
                      (("keyscan", keyscan), ("keyhash", keyhash))]
        rows = comparison_rows.summary_rows(measure.Measurement(
            contenders, [], 10, {"id": 1000, "coord": 0}, twins=TWINS))
        self.assertEqual([r["noisy"] for r in rows], [[], ["mean_query_us"]])
        cells = [[c.cell(rows[1]) for c in tables.SUMMARY if c.heading == heading][0]
                 for heading in ("µs/lookup", "read ms")]
        self.assertEqual(cells, ["0.047 (0.037–0.287)*", "3"])
        note = tables.noise_note(rows)
        self.assertIn("(µs/lookup of keyhash)", " ".join(note.split()))
        self.assertLessEqual(len(note.splitlines()), 2)

    def test_noise_note_names_programs_where_two_lines_hold_them(self):
        names = ["keyscan", "keylist", "keyhalving", "nearscan", "nearsplit", "keyhash",
                 "nearflann", "nearrtree", "neargrid", "keyeytzinger", "nearsplit (baseline)"]
        rows = [{"program": name.split()[0], "build": "baseline" if "(" in name else "current",
                 "noisy": ["mean_query_us"] + (["reading_ms"] if i == 1 else [])}
                for i, name in enumerate(names)]
        words = " ".join(tables.noise_note(rows).split())
        self.assertLessEqual(len(tables.noise_note(rows).splitlines()), 2)
        # The figure with the most programs names fewer; the other keeps its name.
        self.assertRegex(words, r"\(µs/lookup of keyscan, keylist, [^;]* and \d+ more; read ms "
                                r"of keylist\)")
        self.assertIn("(µs/lookup of keyscan, keylist; read ms of keylist)",
                      " ".join(tables.noise_note(rows[:2]).split()))


if __name__ == "__main__":
    unittest.main()
