#!/usr/bin/env python3
"""Runs the five look-up programs on the same place file and queries, checks that their answers
agree, and prints one table of their figures.

Each program runs as its own process exactly as a user runs it (the place file as its argument,
the queries on standard input); its figures come from its own output, and its peak memory from
the kernel's account of that process alone (see run_program). With --scale, the same comparison runs over a series of
generated place files, and the figures go to a CSV file and to log-log plots.

Exit status: 0 when every program ran and every answer agrees, 1 otherwise, 2 for a wrong
command line or missing inputs.
"""

import argparse
import os
import subprocess
import sys
import tempfile
import time
from dataclasses import dataclass
from pathlib import Path

# The sibling modules are imported from the source folder, which stays free of byte-code caches.
sys.dont_write_bytecode = True
sys.path.insert(0, str(Path(__file__).resolve().parent))

import agreement  # noqa: E402
import plots  # noqa: E402
from place_data import (ENCODING, PlaceFileError, read_coord_queries, read_id_queries,  # noqa: E402
                        read_places)
from program_output import OutputError, parse_run_output  # noqa: E402

ROOT = Path(__file__).resolve().parent.parent

# (program, kind of query, strategy); the references keyscan and nearscan come first.
PROGRAMS = [
    ("keyscan", "id", "linear scan of the records"),
    ("keylist", "id", "linear scan of identifier pairs"),
    ("keyhalving", "id", "sorted pairs, halving search"),
    ("nearscan", "coord", "linear scan, planar distance"),
    ("nearsplit", "coord", "2-d k-d tree"),
]
SHOWN_DIFFERENCES = 5


class UsageError(Exception):
    pass


def progress(message: str) -> None:
    print(message, file=sys.stderr, flush=True)


@dataclass
class Run:
    status: int
    stdout: str
    stderr: str
    peak_kib: int  # the process's own maximum resident set size
    seconds: float


def run_program(path: str, args: list, stdin_path: str, peak_memory: str = None) -> Run:
    """Runs one program to its end with `stdin_path` as its standard input.

    Output goes to temporary files rather than pipes so that a long answer list never stalls
    the child. The kernel charges a process started from this script with the script's own
    memory, so the program is started through the small peak_memory tool, which reports the
    program's own peak; without the tool, the figure is the child's as wait4 reports it, an
    upper bound.
    """
    with open(stdin_path, "rb") as stdin, tempfile.TemporaryFile() as out, \
            tempfile.TemporaryFile() as err, tempfile.NamedTemporaryFile("r") as peak:
        command = [peak_memory, peak.name, path, *args] if peak_memory else [path, *args]
        start = time.monotonic()
        child = subprocess.Popen(command, stdin=stdin, stdout=out, stderr=err)
        _, wait_status, usage = os.wait4(child.pid, 0)
        child.returncode = os.waitstatus_to_exitcode(wait_status)
        seconds = time.monotonic() - start
        peak_kib = usage.ru_maxrss
        if peak_memory:
            figure = peak.read().strip()
            peak_kib = int(figure) if figure.isdigit() else None
        out.seek(0)
        err.seek(0)
        status = child.returncode
        if status < 0:  # a signal ended the child directly, as the tool reports it
            status = 128 - status
        return Run(status, out.read().decode(**ENCODING), err.read().decode(**ENCODING),
                   peak_kib, seconds)


def find_peak_memory(bin_dir: Path):
    """The peak_memory tool of the build, or None (with a note) when it is not there."""
    for folder in (bin_dir, ROOT / "build" / "release" / "bin"):
        if os.access(folder / "peak_memory", os.X_OK):
            return str(folder / "peak_memory")
    progress("peak_memory is not built: peak memory figures include this script's own")
    return None


def find_programs(bin_dir: Path, overrides: dict) -> dict:
    paths, missing = {}, []
    for name, _, _ in PROGRAMS:
        path = Path(overrides.get(name, bin_dir / name))
        if not os.access(path, os.X_OK) or path.is_dir():
            missing.append(f"{name} ({path})")
        paths[name] = str(path)
    if missing:
        raise UsageError("cannot run " + ", ".join(missing) + ": build the programs with "
                         "`cmake --preset release && cmake --build --preset release`, or point "
                         "--bin-dir or --program NAME=PATH at them")
    return paths


def find_tool(bin_dir: Path, name: str) -> str:
    path = bin_dir / name
    if not os.access(path, os.X_OK):
        raise UsageError(f"the tool {name} is not in {bin_dir}: build it, or give the query "
                         "files with --id-queries and --coord-queries")
    return str(path)


def run_tool(args: list) -> None:
    done = subprocess.run(args, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    if done.returncode != 0:
        raise UsageError(f"{' '.join(args)} failed with status {done.returncode}: "
                         f"{done.stderr.strip()}")


@dataclass
class Outcome:
    rows: list  # one dict per program, keyed as plots.CSV_COLUMNS
    problems: list  # text blocks describing failures and disagreements


def _row(name: str, strategy: str, records: int, out=None, run=None, agree="no") -> dict:
    queries = len(out.answers) if out else None
    return {
        "places": records,
        "program": name,
        "strategy": strategy,
        "records": records,
        "reading_ms": out.reading_ms if out else None,
        "building_ms": out.building_ms if out else None,
        "queries": queries,
        "total_query_us": out.total_us if out else None,
        "mean_query_us": round(out.total_us / queries, 3) if out and queries else None,
        "peak_kib": run.peak_kib if run else None,
        "agree": agree,
    }


def _describe(name: str, reference: str, differences: list, asked: int) -> str:
    lines = [f"{name} disagrees on {len(differences)} of {asked} queries; "
             f"the first differing queries:"]
    for d in differences[:SHOWN_DIFFERENCES]:
        lines.append(f"  query {d.query} (number {d.position + 1}): {d.reason}")
        if d.reference:
            lines.append(f"    {reference + ':':<11} {d.reference}")
        lines.append(f"    {name + ':':<11} {d.answer}")
    return "\n".join(lines)


def compare(paths: dict, places: str, id_queries: str, coord_queries: str) -> Outcome:
    """Runs every program on `places` with its kind of queries and judges the answers."""
    queries = {"id": read_id_queries(id_queries), "coord": read_coord_queries(coord_queries)}
    inputs = {"id": id_queries, "coord": coord_queries}
    outputs, runs, problems = {}, {}, []
    for name, kind, _ in PROGRAMS:
        run = runs[name] = run_program(paths[name], [places], inputs[kind],
                                       paths["peak_memory"])
        progress(f"  {name}: {len(queries[kind])} queries, {run.seconds:.2f} s")
        if run.status != 0:
            problems.append(f"{name} ended with status {run.status}: {run.stderr.strip()}")
            continue
        try:
            outputs[name] = parse_run_output(run.stdout, kind)
        except OutputError as e:
            problems.append(f"{name} printed output that cannot be read: {e}")

    # The place file is read once, keeping only the records that the answers need.
    names = {a.name for name, kind, _ in PROGRAMS if kind == "coord" and name in outputs
             for a in outputs[name].answers if a.found}
    index = read_places(places, ids=set(queries["id"]), names=names)

    def answers(name):
        return outputs[name].answers if name in outputs else None

    checks = {
        "keyscan": ("place file", lambda: agreement.check_keyscan(
            answers("keyscan"), queries["id"], index)),
        "keylist": ("keyscan", lambda: agreement.check_keylist(
            answers("keylist"), answers("keyscan"))),
        "keyhalving": ("keyscan", lambda: agreement.check_keyhalving(
            answers("keyhalving"), answers("keyscan"), queries["id"], index)),
        "nearscan": ("place file", lambda: agreement.check_nearscan(
            answers("nearscan"), queries["coord"], index)),
        "nearsplit": ("nearscan", lambda: agreement.check_nearsplit(
            answers("nearsplit"), answers("nearscan"), queries["coord"], index)),
    }
    rows = []
    for name, kind, strategy in PROGRAMS:
        reference, check = checks[name]
        if name not in outputs:
            rows.append(_row(name, strategy, index.records, run=runs[name], agree="failed"))
            continue
        if reference not in ("place file", *outputs):
            agree = "unknown"  # its reference failed, so there is nothing to hold it against
        else:
            differences = check()
            agree = "no" if differences else "yes"
            if differences:
                problems.append(_describe(name, reference, differences, len(queries[kind])))
        rows.append(_row(name, strategy, index.records, outputs[name], runs[name], agree))
    return Outcome(rows, problems)


def _cell(value, digits: int = 0) -> str:
    if value is None:
        return "-"
    return f"{value:,.{digits}f}" if isinstance(value, (int, float)) else str(value)


TABLE = [  # heading, how a row shows in it, right-aligned
    ("program", lambda r: r["program"], False),
    ("strategy", lambda r: r["strategy"], False),
    ("records", lambda r: _cell(r["records"]), True),
    ("reading ms", lambda r: _cell(r["reading_ms"]), True),
    ("building ms", lambda r: _cell(r["building_ms"]), True),
    ("queries", lambda r: _cell(r["queries"]), True),
    ("query total ms", lambda r: _cell(r["total_query_us"] and r["total_query_us"] / 1000, 3),
     True),
    ("mean µs/query", lambda r: _cell(r["mean_query_us"], 3), True),
    ("peak MiB", lambda r: _cell(r["peak_kib"] and r["peak_kib"] / 1024, 1), True),
    ("agree", lambda r: r["agree"], False),
]


def format_table(rows: list) -> str:
    """A Markdown table, aligned so that it reads as well in a terminal."""
    cells = [[show(r) for _, show, _ in TABLE] for r in rows]
    widths = [max(len(h), *(len(c[i]) for c in cells)) for i, (h, _, _) in enumerate(TABLE)]

    def line(texts):
        return "| " + " | ".join(t.rjust(w) if right else t.ljust(w)
                                 for t, w, (_, _, right) in zip(texts, widths, TABLE)) + " |"

    rule = "|" + "|".join(("-" * (w + 1) + ":") if right else ("-" * (w + 2))
                          for w, (_, _, right) in zip(widths, TABLE)) + "|"
    return "\n".join([line([h for h, _, _ in TABLE]), rule, *map(line, cells)])


def generate_queries(bin_dir: Path, places: str, count: int, seed: int, folder: str,
                     coord_mode: str = None) -> tuple:
    id_path, coord_path = os.path.join(folder, "id_queries.txt"), \
        os.path.join(folder, "coord_queries.txt")
    run_tool([find_tool(bin_dir, "idqueries"), "--places", places, "--count", str(count),
              "--seed", str(seed), "--output", id_path])
    coord_args = [find_tool(bin_dir, "coordqueries"), "--count", str(count), "--places", places,
                  "--seed", str(seed), "--output", coord_path]
    if coord_mode:
        coord_args += ["--mode", coord_mode]
    run_tool(coord_args)
    return id_path, coord_path


def shown_path(path: str) -> str:
    """`path` relative to the working folder when it lies inside it."""
    relative = os.path.relpath(path)
    return path if relative.startswith("..") else relative


def single_comparison(args, paths: dict) -> int:
    with tempfile.TemporaryDirectory(prefix="compare-") as folder:
        places = args.places or str(ROOT / "sample" / "places.tsv")
        id_queries, coord_queries = args.id_queries, args.coord_queries
        if not args.places:
            id_queries = id_queries or str(ROOT / "sample" / "id_queries.txt")
            coord_queries = coord_queries or str(ROOT / "sample" / "coord_queries.txt")
        if not id_queries or not coord_queries:
            generated = generate_queries(args.bin_dir, places, args.queries, args.seed, folder,
                                         args.coord_mode)
            id_queries = id_queries or generated[0]
            coord_queries = coord_queries or generated[1]
        progress(f"comparing on {places}")
        outcome = compare(paths, places, id_queries, coord_queries)

    generated = f"generated ({args.queries}, seed {args.seed})"
    print(f"place file {shown_path(places)}; identifier queries "
          f"{shown_path(id_queries) if args.id_queries or not args.places else generated}; "
          f"coordinate queries "
          f"{shown_path(coord_queries) if args.coord_queries or not args.places else generated}")
    print(format_table(outcome.rows))
    for problem in outcome.problems:
        print("\n" + problem)
    if args.csv:
        plots.write_csv(args.csv, outcome.rows)
    if args.plot:
        if not plots.have_gnuplot():
            progress("gnuplot is not installed: no plot drawn")
        elif not plots.bar_plot(outcome.rows, "mean_query_us", "mean time per query (µs)",
                                args.plot):
            progress("no plot: every mean query time is 0")
    return 1 if outcome.problems else 0


def query_count(records: int, limit: int, budget: int) -> int:
    """Queries for a file of `records` places: the linear programs visit about records x
    queries places, which the budget bounds, though never below 100 queries, and the limit
    bounds the count for every file."""
    return min(limit, max(100, budget // max(records, 1)))


def scaling(args, paths: dict) -> int:
    out_dir = Path(args.out_dir)
    out_dir.mkdir(parents=True, exist_ok=True)
    placegen = find_tool(args.bin_dir, "placegen")
    rows, problems = [], []
    for step, size in enumerate(args.sizes, 1):
        with tempfile.TemporaryDirectory(prefix="scaling-", dir=out_dir) as folder:
            places = os.path.join(folder, "places.tsv")
            count = query_count(size, args.queries, args.query_budget)
            progress(f"[{step}/{len(args.sizes)}] {size} places, {count} queries: generating")
            generate = [placegen, "--count", str(size), "--seed", str(args.seed),
                        "--output", places]
            if args.layout:
                generate += ["--layout", args.layout]
            if args.duplicates is not None:
                generate += ["--duplicates", str(args.duplicates)]
            run_tool(generate)
            id_queries, coord_queries = generate_queries(args.bin_dir, places, count, args.seed,
                                                         folder, args.coord_mode)
            outcome = compare(paths, places, id_queries, coord_queries)
        for row in outcome.rows:
            row["places"] = size
        rows += outcome.rows
        problems += [f"with {size} places: {p}" for p in outcome.problems]
        plots.write_csv(out_dir / "scaling.csv", rows)  # kept up to date should a run stop

    print(format_table(rows))
    for problem in problems:
        print("\n" + problem)
    progress(f"figures written to {out_dir / 'scaling.csv'}")
    if plots.have_gnuplot():
        names = [name for name, _, _ in PROGRAMS]
        formats = ["png", "svg"] if args.svg else ["png"]
        for stem, column, label in [("query_time", "mean_query_us", "mean time per query (µs)"),
                                    ("build_time", "building_ms", "building the index (ms)")]:
            for ext in formats:
                image = str(out_dir / f"{stem}.{ext}")
                if plots.scaling_plot(rows, names, column, label, image):
                    progress(f"plot written to {image}")
                else:
                    progress(f"no {stem} plot: every figure is 0")
    else:
        progress("gnuplot is not installed: no plots drawn")
    return 1 if problems else 0


def parse_args(argv: list):
    parser = argparse.ArgumentParser(
        description="Run keyscan, keylist, keyhalving, nearscan and nearsplit on the same "
        "place file and queries, check that they agree, and show their figures.")
    parser.add_argument("--places", help="the place file (default: the bundled sample, "
                        "with its bundled query files)")
    parser.add_argument("--id-queries", help="identifier queries, one per line (default: "
                        "generated with idqueries)")
    parser.add_argument("--coord-queries", help="coordinate queries, longitude and latitude "
                        "per line (default: generated with coordqueries)")
    parser.add_argument("--queries", type=int, default=1000,
                        help="how many queries of each kind to generate (default 1000; with "
                        "--scale the most per file)")
    parser.add_argument("--coord-mode", choices=["uniform", "near"],
                        help="how coordinate queries are generated (default: the tool's own)")
    parser.add_argument("--seed", type=int, default=1, help="seed for generated files")
    parser.add_argument("--bin-dir", type=Path, default=ROOT / "build" / "release" / "bin",
                        help="folder of the built programs and tools (default build/release/bin)")
    parser.add_argument("--program", action="append", default=[], metavar="NAME=PATH",
                        help="run PATH in place of the program NAME (may be repeated)")
    parser.add_argument("--csv", help="also write the figures to this CSV file")
    parser.add_argument("--plot", help="also draw the mean query times to this PNG or SVG")
    scale = parser.add_argument_group("scaling mode")
    scale.add_argument("--scale", action="store_true",
                       help="compare over a series of generated place files")
    scale.add_argument("--sizes", default="1000,10000,100000,1000000",
                       help="comma-separated place counts (default 10^3 to 10^6)")
    scale.add_argument("--query-budget", type=int, default=200_000_000,
                       help="bound on places x queries per file, which keeps the linear "
                       "programs' runs short (default 2e8)")
    scale.add_argument("--layout", choices=["uniform", "clustered"],
                       help="how generated places are spread (default: placegen's own)")
    scale.add_argument("--duplicates", type=float,
                       help="share of generated places that repeat an earlier identifier "
                       "(default: placegen's own)")
    scale.add_argument("--out-dir", default="scaling",
                       help="folder for scaling.csv and the plots (default ./scaling)")
    scale.add_argument("--svg", action="store_true", help="draw SVG plots next to the PNGs")
    args = parser.parse_args(argv)

    overrides = {}
    for item in args.program:
        name, sep, path = item.partition("=")
        if not sep or name not in [p for p, _, _ in PROGRAMS]:
            parser.error(f"--program takes NAME=PATH with one of the five program names, "
                         f"not {item!r}")
        overrides[name] = path
    args.overrides = overrides
    try:
        args.sizes = [int(s) for s in args.sizes.split(",")]
    except ValueError:
        parser.error(f"--sizes takes comma-separated counts, not {args.sizes!r}")
    return args


def main(argv: list) -> int:
    args = parse_args(argv)
    try:
        paths = find_programs(args.bin_dir, args.overrides)
        paths["peak_memory"] = find_peak_memory(args.bin_dir)
        return scaling(args, paths) if args.scale else single_comparison(args, paths)
    except (UsageError, PlaceFileError, OSError) as e:
        print(f"compare: {e}", file=sys.stderr)
        return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
