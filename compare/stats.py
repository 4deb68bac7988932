"""Statistics over repeated runs: medians with their spread, ratios with the range the runs
allow, verdicts between two builds and percentiles of single lookup times.

Runs are few (five by default) and their figures are skewed by slow spells of the machine, so a
figure is summarised by its median, which one slow run does not move, with the lowest and
highest run beside it as the honest spread; nothing here assumes a normal distribution.
"""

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

    @property
    def spread(self) -> float:
        return self.high - self.low

    def noisy(self, resolution: float = 0.0) -> bool:
        """True when the runs differ by more than a quarter of the median and by more than the
        figure's resolution: a reading of 3 ms in one run and 4 ms in the next is the clock's
        step, not noise."""
        return self.spread > max(NOISE_SHARE * abs(self.median), resolution)


def summarise(values: list) -> Optional[Summary]:
    """Median and lowest-highest of the figures that exist; None when there are none."""
    present = [v for v in values if v is not None]
    if not present:
        return None
    return Summary(statistics.median(present), min(present), max(present), len(present))


@dataclass(frozen=True)
class Ratio:
    """A ratio of two programs' figures: the median of the per-round ratios, with their range."""

    median: float
    low: float
    high: float


def paired_ratio(numerators: list, denominators: list) -> Optional[Ratio]:
    """The ratios of figures taken in the same round (runs are interleaved, so both sides of a
    pair met the same moment of the machine). Pairs with a missing figure or a 0 are left out:
    a figure below the clock's resolution gives no ratio. None when no pair is left."""
    ratios = [a / b for a, b in zip(numerators, denominators) if a and b]
    if not ratios:
        return None
    return Ratio(statistics.median(ratios), min(ratios), max(ratios))


def speed_text(ratio: Optional[Ratio], than: str = "") -> str:
    """`ratio` (reference time / program time) as "N× faster" or "N× slower" with its range,
    and " than `than`" before the range when a name is given."""
    if ratio is None:
        return "-"
    than = f" than {than}" if than else ""
    if ratio.median >= 1:
        return (f"{_short(ratio.median)}× faster{than} "
                f"({_short(ratio.low)}–{_short(ratio.high)})")
    return (f"{_short(1 / ratio.median)}× slower{than} "
            f"({_short(1 / ratio.high)}–{_short(1 / ratio.low)})")


def verdict(current: Optional[Summary], baseline: Optional[Summary]) -> str:
    """"faster" or "slower" when every current run lies beyond every baseline run, else
    "no difference": overlapping ranges are within what the runs' own spread explains."""
    if current is None or baseline is None:
        return "-"
    if current.high < baseline.low:
        return "faster"
    if current.low > baseline.high:
        return "slower"
    return "no difference"


def _short(value: float) -> str:
    """Two or three significant figures, enough for a ratio."""
    if value >= 100:
        return f"{value:,.0f}"
    if value >= 10:
        return f"{value:.1f}"
    return f"{value:.2f}"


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
