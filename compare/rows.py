"""The rows of figures of one measurement, built once: every table, export, plot and page takes
them from the Comparison that build() returns.

A row is a plain dict of figures (medians, ranges, ratios), and every row has every key (None
where a figure does not apply), so that the printed tables, the CSV and the JSON show the same
data. A ratio is always the other program's time over this one's, round by round: above 1 this
one is faster (stats.speed_text says it in words).
"""

from dataclasses import dataclass
from typing import Callable, Optional

from compare import stats
from compare.figures import AB_FIGURES, BEST_LIBRARY, SUMMARISED, TABLED, TWIN


# How a verdict line that has no fastest program names the kind of query.
KIND_QUERIES = {"id": "identifier queries", "coord": "coordinate queries"}


@dataclass(frozen=True)
class Comparison:
    """One measured place file with its rows, built once."""

    places: int  # the places of the file (its records, or the size asked of placegen)
    measurement: object  # measure.Measurement
    rows: list  # summary_rows(), one per program and build
    ab: list  # ab_rows(), empty without a baseline
    verdicts: list  # verdicts(), one per kind of query


def build(m, places: Optional[int] = None) -> Comparison:
    """The rows, the builds' rows and the verdicts of `m`, with `places` (default: the records
    of the place file) in every row."""
    places = m.records if places is None else places
    return Comparison(places, m, summary_rows(m, places), ab_rows(m), verdicts(m))


def _ratio_keys(row: dict, key: str, ratio: Optional[stats.Ratio]) -> None:
    row[key], row[key + "_low"], row[key + "_high"] = stats.speed_numbers(ratio)


def summary_rows(m, places: Optional[int] = None) -> list:
    """One row per program and build: every figure's median and range, the speed against the
    linear twin of its kind and against the best library, the lookup percentiles and the
    verdict on its answers."""
    by_key = {(c.program.name, c.build): c for c in m.contenders}
    best = _best_libraries(m.contenders)
    tabled = [f.key for f in TABLED]
    rows = []
    for c in m.contenders:
        row = {"program": c.program.name, "build": c.build, "label": c.label,
               "kind": c.program.kind, "strategy": c.program.strategy, "records": m.records,
               "queries": m.queries[c.program.kind], "runs": len(c.runs),
               "failure": c.failure, "agree": c.agree,
               "noisy": [f for f in c.noisy() if f in tabled] if c.failure is None else [],
               "library": c.program.library, "added": c.program.added,
               "given": c.program.given}
        for figure in SUMMARISED:
            s = c.summary(figure.key) if c.failure is None else None
            row[figure.key] = s.median if s else None
            # The range that the noise mark and the ratios go by: from 10 runs on, without the
            # most extreme tenth at each end.
            row[figure.key + "_low"] = s.core_low if s else None
            row[figure.key + "_high"] = s.core_high if s else None
        reference = by_key[(m.twins[c.program.kind], c.build)]
        ratio = None
        if reference is c:
            row["speedup_text"] = TWIN
        elif _sound(c) and _sound(reference):  # a wrong answer earns no ratio
            ratio = _paired(reference, c, "mean_query_us")
            row["speedup_text"] = stats.speed_text(ratio) if ratio else None
        else:
            row["speedup_text"] = None
        _ratio_keys(row, "speedup", ratio)
        _against_library(row, c, best.get((c.program.kind, c.build)))
        row["latency"] = stats.latency(c.histogram) if c.failure is None else None
        row["histogram"] = dict(sorted(c.histogram.items()))  # lookup µs -> count
        row["places"] = m.records if places is None else places
        rows.append(row)
    return rows


def _best_libraries(contenders: list) -> dict:
    """(kind, build) -> the library program of that kind and build with the lowest median mean
    query time, among those that ran, agree and were timed (_timed)."""
    return _fastest(contenders, lambda c: c.program.library and _sound(c) and _timed(c))


def _timed(c) -> bool:
    """Whether some run of `c` gave a mean query time above 0: one whose every lookup took less
    than the clock's step gives no ratio to another program."""
    return c.failure is None and any(run["mean_query_us"] for run in c.runs)


def _fastest(contenders: list, which: Callable) -> dict:
    """(kind, build) -> the contender among `which` ones with the lowest median mean query
    time, among those that ran."""
    best = {}
    for c in contenders:
        s = c.summary("mean_query_us") if which(c) and c.failure is None else None
        key = (c.program.kind, c.build)
        if s is not None and (key not in best or s.median < best[key][1]):
            best[key] = (c, s.median)
    return {key: c for key, (c, _) in best.items()}


def _against_library(row: dict, c, best) -> None:
    """The program's mean query time against the fastest library program of its kind, as the
    median of the per-round ratios with their range and its text ("library_speedup", its _low,
    _high and _text)."""
    row["best_library"] = best.program.name if best else None
    ratio = None
    if best is c:
        row["library_speedup_text"] = BEST_LIBRARY
    elif best is not None and _sound(c):
        ratio = _paired(best, c, "mean_query_us")
        row["library_speedup_text"] = \
            stats.speed_text(ratio, best.program.name) if ratio else None
    else:
        row["library_speedup_text"] = None
    _ratio_keys(row, "library_speedup", ratio)


def _sound(c) -> bool:
    """Whether `c` ran and its answers agree: only such a program is given a ratio, or a place
    in a verdict."""
    return c.failure is None and c.agree == "yes"


def _unsound_why(c) -> Optional[str]:
    """Why `c` has no place in a verdict, or None where it has one."""
    return "failed" if c.failure is not None else None if c.agree == "yes" else \
        "disagreed" if c.agree == "no" else "could not be checked"


def verdicts(m) -> list:
    """Per kind of query: who leads and the fastest of our own against the others.

    {"kind", "lead" (see _lead), "fastest" (the fastest of the programs of our own, current
    build, None where none was timed), "against": [{"program", "text", "ratio", "low",
    "high"}] (how many times faster that one is than each other program of its kind, the best
    library and the programs given with --add), "not_compared": [{"program", "why"}] for the
    programs that give no ratio, and "text", the line that says it all}. A program that failed
    or disagrees is never ranked nor held against: it is named among those not compared."""
    best = _best_libraries(m.contenders)
    found = []
    for kind in KIND_QUERIES:
        of_kind = [c for c in m.contenders if c.program.kind == kind and c.build == "current"]
        own = [c for c in of_kind if not c.program.library and not c.program.given]
        # The programs given with --add are held against the fastest, never chosen as it.
        given = [c for c in of_kind if c.program.given and _sound(c) and _timed(c)]
        if not own:
            continue
        timed = [c for c in own if _sound(c) and _timed(c)]
        winner = min(timed, key=lambda c: c.summary("mean_query_us").median, default=None)
        library = best.get((kind, "current"))
        against, not_compared = [], []
        compared = [c for c in timed if c is not winner] + ([library] if library else []) \
            + given
        for other in compared if winner else []:
            ratio = _paired(other, winner, "mean_query_us")
            if ratio is None:  # each was timed, but never in the same round
                not_compared.append({"program": verdict_name(other),
                                     "why": "never timed in the same round"})
                continue
            median, low, high = stats.speed_numbers(ratio)
            against.append({"program": other.program.name,
                            "text": stats.speed_text(ratio, verdict_name(other)),
                            "ratio": median, "low": low, "high": high})
        for c in of_kind:
            if why := _unsound_why(c):
                not_compared.append({"program": verdict_name(c), "why": why})
            elif not _timed(c) and (not c.program.library or library is None):
                not_compared.append({"program": verdict_name(c), "why": "every time is 0"})
        verdict = {"kind": kind, "lead": _lead(kind, of_kind),
                   "fastest": winner.program.name if winner else None,
                   "against": against, "not_compared": not_compared}
        verdict["text"] = _verdict_text(verdict)
        found.append(verdict)
    return found


def _lead(kind: str, of_kind: list) -> dict:
    """Who is fastest on queries of `kind`, among every program of it that ran, agrees and was
    timed (library programs and given ones too): {"fastest", "runner_up" (None where the
    fastest stands alone), "ratio", "low", "high" (how many times faster the fastest is than
    the runner-up, round by round), "tied" (the fastest and every program that cannot be told
    apart from it, fastest first; empty where the fastest is told apart), "text"}."""
    ranked = sorted((c for c in of_kind if _sound(c) and _timed(c)),
                    key=lambda c: c.summary("mean_query_us").median)
    lead = {"fastest": None, "runner_up": None, "ratio": None, "low": None, "high": None,
            "tied": []}
    queries = KIND_QUERIES[kind]
    if not ranked:
        lead["text"] = f"{queries}: no program that agrees was timed"
        return lead
    fastest = ranked[0]
    lead["fastest"] = verdict_name(fastest)
    if len(ranked) == 1:
        lead["text"] = f"{queries}: {lead['fastest']} is the only program that agrees and " \
            "was timed"
        return lead
    runner_up = ranked[1]
    ratio = _paired(runner_up, fastest, "mean_query_us")
    lead["runner_up"] = verdict_name(runner_up)
    lead["ratio"], lead["low"], lead["high"] = stats.speed_numbers(ratio)
    if ratio is not None and stats.distinguishable(ratio):
        lead["text"] = f"{queries}: {lead['fastest']} is the fastest, " + \
            stats.speed_text(ratio, lead["runner_up"])
        return lead
    tied = [fastest] + [c for c in ranked[1:]
                        if (r := _paired(c, fastest, "mean_query_us")) is None
                        or not stats.distinguishable(r)]
    lead["tied"] = [verdict_name(c) for c in tied]
    lead["text"] = f"{queries}: no single fastest; {_names(lead['tied'])} cannot be told apart"
    return lead


def verdict_name(c) -> str:
    """How a verdict line names a program: by its name, marked where it was given with --add."""
    return c.label if c.program.given else c.program.name


def _verdict_text(v: dict) -> str:
    """The verdict line: the ratios, then in words what could not be compared and why."""
    reasons = {}
    for item in v["not_compared"]:
        reasons.setdefault(item["why"], []).append(item["program"])
    said = []
    for reason, names in reasons.items():
        one = len(names) == 1
        said.append(f"{_names(names)} {reason}" if reason in ("failed", "disagreed") else
                    f"{_names(names)} {'was' if one else 'were'} not checked"
                    if reason == "could not be checked" else
                    f"every time of {_names(names)} is 0" if reason == "every time is 0" else
                    f"{_names(names)} {'was' if one else 'were'} {reason} as {v['fastest']}")
    why = "; ".join(said)
    if v["fastest"] is None:
        return f"{KIND_QUERIES[v['kind']]}: no figures to compare ({why})"
    if not v["against"]:
        return f"{v['fastest']}: " + (f"no figures to compare ({why})" if why
                                      else "no other program of its kind to compare with")
    text = f"{v['fastest']}: " + ", ".join(a["text"] for a in v["against"])
    return text + (f"; not compared: {why}" if why else "")


def _names(names: list) -> str:
    return names[0] if len(names) == 1 else ", ".join(names[:-1]) + " and " + names[-1]


def ab_rows(m) -> list:
    """Per program, the current build against the baseline in each of AB_FIGURES, as the median
    of the per-round ratios (baseline's time over the current one's: above 1 the current build
    is faster) with their range and the text that says it; empty without a baseline."""
    by_key = {(c.program.name, c.build): c for c in m.contenders}
    rows = []
    for c in m.contenders:
        base = by_key.get((c.program.name, "baseline"))
        if c.build != "current" or base is None:
            continue
        row = {"program": c.program.name, "library": c.program.library,
               "added": c.program.added}
        for figure in AB_FIGURES:
            ok = c.failure is None and base.failure is None
            ratio = _paired(base, c, figure) if ok else None
            median, low, high = stats.speed_numbers(ratio)
            row[figure] = {"ratio": median, "low": low, "high": high,
                           "text": stats.speed_text(ratio),
                           "verdict": None if ratio is None else
                           "not distinguishable" if not stats.distinguishable(ratio) else
                           "faster" if ratio.low > 1 else "slower"}
        rows.append(row)
    return rows


def _paired(a, b, figure: str) -> Optional[stats.Ratio]:
    """a's figure over b's, round by round."""
    b_rounds = {run["round"]: run[figure] for run in b.runs}
    pairs = [(run[figure], b_rounds[run["round"]]) for run in a.runs if run["round"] in b_rounds]
    return stats.paired_ratio([p for p, _ in pairs], [q for _, q in pairs])
