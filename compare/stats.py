"""Statistics over repeated runs: medians with their spread, ratios with the range the runs
allow, verdicts between two builds and percentiles of single lookup times.

Runs are few (five by default) and their figures are skewed by slow spells of the machine, so a
figure is summarised by its median, which one slow run does not move, with the lowest and
highest run beside it as the honest spread; nothing here assumes a normal distribution.
"""

import math
import statistics
from dataclasses import dataclass
from typing import Optional

# A spread above this share of the median marks a figure as noisy.
NOISE_SHARE = 0.25


@dataclass(frozen=True)
class Summary:
    median: float
    low: float
    high: float
    count: int
    core_low: float  # the lowest and highest run once the most extreme tenth at each end is
    core_high: float  # left out (from 10 runs on), as the ratios' ranges leave them out

    def noisy(self, resolution: float = 0.0) -> bool:
        """True when the runs differ by more than a quarter of the median even with one step
        of the figure's resolution taken off their spread: a reading of 2 ms in one run and
        3 ms in the next is the clock's step, not noise, while a mean per lookup, a total of
        whole-µs spans over all the queries, is known far finer than a microsecond. From 10
        runs on, the spread is that of the runs without the most extreme tenth at each end, so
        that one stall of the machine among thirty runs does not mark a steady figure."""
        return self.core_high - self.core_low - resolution > NOISE_SHARE * abs(self.median)


def summarise(values: list) -> Optional[Summary]:
    """Median and lowest-highest of the figures that exist; None when there are none."""
    present = sorted(v for v in values if v is not None)
    if not present:
        return None
    return Summary(statistics.median(present), present[0], present[-1], len(present),
                   *_core(present))


def _core(ordered: list) -> tuple:
    """The lowest and highest of sorted figures once the most extreme tenth at each end is left
    out, from 10 figures on: the range that the verdicts and the noise mark go by."""
    cut = len(ordered) // 10
    return ordered[cut], ordered[len(ordered) - 1 - cut]


@dataclass(frozen=True)
class Ratio:
    """A ratio of two programs' figures: the median of the per-round ratios, with their range."""

    median: float
    low: float
    high: float


def paired_ratio(numerators: list, denominators: list) -> Optional[Ratio]:
    """The ratios of figures taken in the same round (runs are interleaved, so both sides of a
    pair met the same moment of the machine): their median and their range, where from 10
    rounds on the most extreme tenth at each end is left out, so that a round in which one of
    the two met a stall of the machine does not decide the verdict alone. Pairs with a missing
    figure or a 0 are left out: a figure below the clock's resolution gives no ratio. None when
    no pair is left."""
    ratios = sorted(a / b for a, b in zip(numerators, denominators) if a and b)
    if not ratios:
        return None
    # Between the two middle ratios of an even count, their geometric mean: then the ratio of
    # b to a is exactly the inverse of a to b, and a line that says "A 2.4× faster than B"
    # never stands beside one that says "B 2.5× slower than A".
    middle = len(ratios) // 2
    median = ratios[middle] if len(ratios) % 2 else \
        math.sqrt(ratios[middle - 1] * ratios[middle])
    return Ratio(median, *_core(ratios))


def _ratio_text(value: float) -> str:
    """A ratio of at least 1 to two significant figures, as plain digits ("1.8", "14",
    "6,600"): the runs' own spread makes a third figure meaningless."""
    return figure_text(value, 2)


def distinguishable(ratio: Ratio) -> bool:
    """Whether every round agrees on which side is faster: no per-round ratio reaches 1."""
    return ratio.low > 1 or ratio.high < 1


def _bound_text(value: float) -> str:
    """A ratio as _ratio_text writes it, with as many more digits as keep a figure that is not
    1 from reading as 1 ("1.04", not "1.0", for a range that does not reach 1)."""
    digits, text = 2, _ratio_text(value)
    while value != 1 and float(text.replace(",", "")) == 1 and digits < 6:
        digits += 1
        text = figure_text(value, digits, decimals=6)
    return text


def speed_text(ratio: Optional[Ratio], than: str = "") -> str:
    """`ratio` (the other's time over this one's, round by round) as "N× faster" or "N×
    slower" with the range of the rounds, then " than `than`" when a name is given; where the
    range reaches 1, "not distinguishable (A× slower to B× faster)", then " from `than`". The
    range comes before the name, so that a name with a bracket of its own ("g (given)") is
    never followed by a second. A range of one point (a single round) is left out."""
    if ratio is None:
        return "-"
    if not distinguishable(ratio):
        return "not distinguishable" + \
            (f" ({_crossing(ratio)})" if ratio.low != ratio.high else "") + \
            (f" from {than}" if than else "")
    faster = ratio.low > 1
    median, low, high = (ratio.median, ratio.low, ratio.high) if faster else \
        (1 / ratio.median, 1 / ratio.high, 1 / ratio.low)
    text = f"{_bound_text(median)}× {'faster' if faster else 'slower'}"
    if _bound_text(low) != _bound_text(high):
        text += f" ({_bound_text(low)}–{_bound_text(high)})"
    return text + (f" than {than}" if than else "")


def speed_short(ratio: Optional[Ratio]) -> str:
    """`ratio` as a table cell without its range: "N× faster", "N× slower" or
    "indistinguishable" (the one word keeps the default table within 100 columns; the verdict
    lines under it say "not distinguishable" with the range)."""
    if ratio is None:
        return "-"
    if not distinguishable(ratio):
        return "indistinguishable"
    if ratio.low > 1:
        return f"{_bound_text(ratio.median)}× faster"
    return f"{_bound_text(1 / ratio.median)}× slower"


def speed_range(ratio: Optional[Ratio]) -> str:
    """`ratio` as a narrow table cell with its range: "N× faster (A–B)", "N× slower (A–B)",
    or where the range reaches 1 the range alone, "A× slower–B× faster"."""
    if ratio is None or distinguishable(ratio):
        return speed_text(ratio)
    if ratio.low == ratio.high:
        return "not distinguishable"
    return _crossing(ratio).replace(" to ", "–")


def _crossing(ratio: Ratio) -> str:
    """The two ends of a range that reaches 1, each said in its own direction."""
    slower = f"{_bound_text(1 / ratio.low)}× slower" if ratio.low < 1 else "the same"
    faster = f"{_bound_text(ratio.high)}× faster" if ratio.high > 1 else "the same"
    return f"{slower} to {faster}"


def speed_numbers(ratio: Optional[Ratio]) -> tuple:
    """(median, low, high) of `ratio`, or three Nones."""
    return (ratio.median, ratio.low, ratio.high) if ratio else (None, None, None)


def figure_text(value: Optional[float], digits: int = 3, like: Optional[float] = None,
                decimals: int = 3) -> str:
    """`value` to `digits` significant figures as plain digits with thousands separators
    ("0.117", "19.9", "10,700"), never in e-notation, and to at most `decimals` decimals (a
    mean per lookup is known to a thousandth of a µs over 1,000 queries, not finer); with
    `like`, rounded at the same place as `like` is, so that a median's lowest and highest run
    line up with it. "-" for None."""
    if value is None:
        return "-"
    place = min(decimals, _rounding_place(like if like is not None else value, digits))
    rounded = round(value, place)
    if place >= 0 and rounded and _rounding_place(rounded, digits) < place:
        place -= 1  # 9.96 rounds up to 10.0: one decimal fewer keeps the figures
    return f"{round(value, place):,.{max(place, 0)}f}"


def _rounding_place(value: float, digits: int) -> int:
    """The decimal place at which `digits` significant figures of `value` end (negative for
    tens, hundreds); whole numbers for 0."""
    if not value or not math.isfinite(value):
        return 0
    return digits - 1 - math.floor(math.log10(abs(value)))


def percentile(histogram: dict, percent: int) -> Optional[int]:
    """The nearest-rank percentile of the figures counted in `histogram` (figure -> count): the
    smallest figure with at least `percent` per cent of all figures at or below it."""
    total = sum(histogram.values())
    if total == 0:
        return None
    rank = max(1, -(-percent * total // 100))  # rounded up, in integers
    seen = 0
    for value in sorted(histogram):
        seen += histogram[value]
        if seen >= rank:
            return value
    return max(histogram)


LATENCY_PERCENTS = [("p50", 50), ("p90", 90), ("p99", 99), ("max", 100)]


def latency(histogram: dict) -> dict:
    """p50, p90, p99 and the maximum of the single lookup times (µs)."""
    return {name: percentile(histogram, percent) for name, percent in LATENCY_PERCENTS}


def microseconds_text(value: Optional[int]) -> str:
    """A lookup time as printed by the programs, whose clock counts whole microseconds: a
    figure below one microsecond is "<1", never 0."""
    if value is None:
        return "-"
    return "<1" if value < 1 else f"{value:,}"
