"""The suite's data sets: the catalogue (one table of name and maker), the cache folder that the
generated ones are made into once and reused from, the user's own place files (--dataset), and
the queries of each data set in each query mode.

A generated data set is a placegen file of --size places under the suite's seed. It is made
into the cache folder under a name of the suite's own making (NAME-SIZE-seedSEED.tsv) with a
manifest beside it (.json, written whole after the file): the maker, layout, size and seed,
the file's length and SHA-256. A cached file is used again only when its manifest says it is
the file asked for, its bytes still hash to the manifest's, and its first places are what
placegen makes today under the same options (placegen streams, so a file's first places are
those of a shorter file); anything else is made again. The cache folder is the suite's: it is
marked as such when the suite makes it or finds it empty, a folder holding other files is
refused, and in it the suite overwrites or deletes only files of its own names.

A data set's name is data: it goes into tables, exports and pages as text, never into a file
name, a command or a script.
"""

import hashlib
import json
import os
import stat
import tempfile
from dataclasses import dataclass
from pathlib import Path
from typing import Optional

from compare.runner import run_tool
from pictures import atomic_write


@dataclass(frozen=True)
class Maker:
    """How a data set of the catalogue is made: placegen's `layout`, or the bundled sample
    (layout None), whose size is its own."""

    name: str
    layout: Optional[str]
    models: str  # what the data set stands for, for the tables' key and the page


CATALOGUE = (
    Maker("sample", None, "the bundled sample of real places"),
    Maker("uniform", "uniform", "places spread evenly over the globe"),
    Maker("clustered", "clustered", "places around 300 cities"),
    Maker("gazetteer", "gazetteer", "places as real gazetteers lie"),
    Maker("duplicates", "duplicates", "3,000 points, each carried by many places"),
)
CATALOGUE_NAMES = tuple(m.name for m in CATALOGUE)

# The query modes, each one measurement of every program on the data set: its identifier
# queries with the share present in the file, and its coordinate queries in coordqueries' mode.
QUERY_MODES = (
    {"id": "present", "present": "1", "coord": "near"},
    {"id": "absent", "present": "0", "coord": "uniform"},
)

MARKER = ".place-compare-suite"  # the file that makes a folder the suite's cache
MARKER_TEXT = "The suite's cache of generated place files (compare.py --suite).\n"
MANIFEST_FORMAT = 1
PROBE_PLACES = 200  # the first places of a cached file that are made again to check it


class CacheError(Exception):
    """A cache folder that the suite may not use, or a data set that cannot be made."""


@dataclass(frozen=True)
class DataSet:
    name: str
    path: str
    layout: Optional[str]  # placegen's layout; None for the sample and a user's own file
    seed: Optional[int]  # the seed it was made with; None where it was not generated
    size: int  # its places: --size for a generated one, the lines after the header otherwise
    given: bool = False  # a user's own file (--dataset)


def default_cache_dir() -> Path:
    """$XDG_CACHE_HOME/place-compare/suite, else ~/.cache/place-compare/suite: a relative
    $XDG_CACHE_HOME is ignored, as the base directory rules ask, since it would put the cache
    wherever the suite is run from."""
    base = os.environ.get("XDG_CACHE_HOME", "")
    if not os.path.isabs(base):
        base = os.path.join(os.path.expanduser("~"), ".cache")
    return Path(base) / "place-compare" / "suite"


def open_cache(folder) -> Path:
    """The cache folder, made (and marked) when missing or empty; raises CacheError when it is
    no folder or holds files that the suite did not make."""
    folder = Path(folder)
    try:
        if not os.path.lexists(folder):
            folder.mkdir(parents=True)
        if folder.is_symlink() or not folder.is_dir():
            raise CacheError(f"the cache {folder} is not a folder")
        if not (folder / MARKER).is_file():
            with os.scandir(folder) as entries:
                foreign = next(entries, None) is not None
            if foreign:
                raise CacheError(f"the cache folder {folder} holds files that the suite did not "
                                 f"make (it has no {MARKER}): name an empty or new folder with "
                                 "--cache")
            atomic_write.write_whole(folder / MARKER, MARKER_TEXT.encode("ascii"))
    except OSError as e:
        raise CacheError(f"cannot use the cache folder {folder}: {e.strerror}") from None
    return folder


def cached_name(maker: Maker, size: int, seed: int) -> str:
    """The base name of a generated data set in the cache, built from the catalogue's own name
    and two numbers only."""
    return f"{maker.name}-{size}-seed{seed}"


def _sha256(path) -> str:
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest()


def _manifest(maker: Maker, size: int, seed: int) -> dict:
    return {"format": MANIFEST_FORMAT, "maker": "placegen", "layout": maker.layout,
            "size": size, "seed": seed}


def _head(path, lines: int) -> bytes:
    with open(path, "rb") as f:
        return b"".join(line for _, line in zip(range(lines), f))


def _made_again(placegen: str, maker: Maker, count: int, seed: int) -> bytes:
    with tempfile.TemporaryDirectory(prefix="suite-probe-") as folder:
        probe = os.path.join(folder, "probe.tsv")
        run_tool([placegen, "--count", str(count), "--seed", str(seed), "--layout",
                  maker.layout, "--output", probe])
        with open(probe, "rb") as f:
            return f.read()


def trusted(placegen: str, folder: Path, maker: Maker, size: int, seed: int) -> bool:
    """Whether the cached file of `maker` at `size` and `seed` is what placegen makes today."""
    base = cached_name(maker, size, seed)
    places, manifest = folder / f"{base}.tsv", folder / f"{base}.json"
    try:
        # Plain files only: a link may lead anywhere, and a named pipe would be waited on.
        if not all(stat.S_ISREG(os.lstat(path).st_mode) for path in (places, manifest)):
            return False
        with open(manifest, encoding="utf-8") as f:
            written = json.load(f)
        expected = dict(_manifest(maker, size, seed), bytes=os.path.getsize(places))
        if not isinstance(written, dict) or \
                any(written.get(k) != v for k, v in expected.items()):
            return False
        if written.get("sha256") != _sha256(places):
            return False
        probe = min(size, PROBE_PLACES)
        return _head(places, probe + 1) == _made_again(placegen, maker, probe, seed)
    except (OSError, ValueError):
        return False


def _remove_own(path: Path) -> None:
    """Removes the file of the suite's own name `path` (a link itself, never its target)."""
    if os.path.lexists(path):
        if stat.S_ISDIR(os.lstat(path).st_mode):
            raise CacheError(f"{path} is a folder where the suite keeps a file: remove it")
        os.unlink(path)


def make(placegen: str, folder: Path, maker: Maker, size: int, seed: int) -> None:
    """Makes the data set into the cache: the file, then its manifest (written whole). The file
    is made in a temporary folder of the cache, removed whatever ends the run (placegen, ended
    by an interrupt, cannot remove its own temporary file), and then renamed over what stood
    under its name, a link itself and never its target."""
    base = cached_name(maker, size, seed)
    places, manifest = folder / f"{base}.tsv", folder / f"{base}.json"
    _remove_own(manifest)
    with tempfile.TemporaryDirectory(prefix=".making-", dir=folder) as making:
        made = os.path.join(making, "places.tsv")
        run_tool([placegen, "--count", str(size), "--seed", str(seed), "--layout",
                  maker.layout, "--output", made])
        record = dict(_manifest(maker, size, seed), bytes=os.path.getsize(made),
                      sha256=_sha256(made))
        if os.path.isdir(places) and not os.path.islink(places):
            raise CacheError(f"{places} is a folder where the suite keeps a file: remove it")
        os.replace(made, places)
    atomic_write.write_whole(manifest, (json.dumps(record, indent=1) + "\n").encode("utf-8"))


def count_places(path: str) -> int:
    """The lines after the header of a place file (the places that the programs load)."""
    with open(path, "rb") as f:
        lines = sum(block.count(b"\n") for block in iter(lambda: f.read(1 << 20), b""))
        if f.tell() > 0:
            f.seek(-1, os.SEEK_END)
            lines += f.read(1) != b"\n"  # a last line without its line feed
    return max(lines - 1, 0)


def catalogue_sets(names: list, placegen: str, cache: Path, size: int, seed: int, sample: str,
                   note) -> list:
    """The catalogue's data sets of `names`, each generated one checked in the cache and made
    where it is missing or not to be trusted."""
    found = []
    for maker in CATALOGUE:
        if maker.name not in names:
            continue
        if maker.layout is None:
            found.append(DataSet(maker.name, sample, None, None, count_places(sample)))
            continue
        base = cached_name(maker, size, seed)
        if trusted(placegen, cache, maker, size, seed):
            note(f"suite: {maker.name}: {base}.tsv from the cache")
        else:
            note(f"suite: {maker.name}: making {base}.tsv ({size:,} places)")
            make(placegen, cache, maker, size, seed)
        found.append(DataSet(maker.name, str(cache / f"{base}.tsv"), maker.layout, seed, size))
    return found


def parse_dataset(item: str, taken: list) -> tuple:
    """(name, path) of one --dataset NAME=PATH; raises ValueError saying what is wrong with it.
    `taken` holds the names already in use (the catalogue's and earlier --dataset ones)."""
    name, sep, path = item.partition("=")
    if not sep:
        raise ValueError(f"--dataset takes NAME=PATH (as in --dataset towns=towns.tsv), not "
                         f"{item!r}")
    if not name:
        raise ValueError(f"--dataset {item!r}: the name is empty: name the data set before =")
    if not name.isprintable() or "," in name:
        raise ValueError(f"--dataset {item!r}: the name {name!r} holds a character that does not "
                         "show as text, or a comma (which --datasets separates names by)")
    if name != name.strip():
        raise ValueError(f"--dataset {item!r}: the name {name!r} begins or ends with a space, "
                         "which --datasets would not find it by")
    if name in taken:
        raise ValueError(f"--dataset {item!r}: the name {name!r} is already "
                         + ("a data set of the catalogue" if name in CATALOGUE_NAMES else
                            "another --dataset") + ": choose another")
    if not path:
        raise ValueError(f"--dataset {item!r} names no file after the =")
    try:
        os.close(os.open(path, os.O_RDONLY | os.O_NONBLOCK))
    except OSError as e:
        raise ValueError(f"--dataset {name}: cannot read {path}: {e.strerror}") from None
    if os.path.isdir(path):
        raise ValueError(f"--dataset {name}: {path} is a folder, not a place file")
    return name, path


def chosen(datasets: Optional[str], given: list) -> list:
    """The names that --datasets a,b chooses, in the catalogue's order and then the order of
    --dataset; all of them without it. Raises ValueError for a name that is neither."""
    every = list(CATALOGUE_NAMES) + given
    if datasets is None:
        return every
    picked = [n.strip() for n in datasets.split(",")]
    unknown = [n for n in picked if n not in every]
    if unknown or not picked:
        raise ValueError(f"--datasets takes names of data sets ({', '.join(every)}), not "
                         f"{', '.join(map(repr, unknown)) or repr('')}")
    return [n for n in every if n in picked]


def query_files(bin_dir: Path, dataset: DataSet, mode: dict, count: int, seed: int,
                folder: str) -> tuple:
    """(identifier queries, coordinate queries) of `dataset` in the query `mode`, generated
    into `folder` under names of the suite's own."""
    id_path = os.path.join(folder, f"id_{mode['id']}.txt")
    coord_path = os.path.join(folder, f"coord_{mode['coord']}.txt")
    run_tool([str(bin_dir / "idqueries"), "--places", dataset.path, "--count", str(count),
              "--present", mode["present"], "--seed", str(seed), "--output", id_path])
    run_tool([str(bin_dir / "coordqueries"), "--places", dataset.path, "--count", str(count),
              "--mode", mode["coord"], "--seed", str(seed), "--output", coord_path])
    return id_path, coord_path
