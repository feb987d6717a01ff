#!/usr/bin/env python3
"""Writes a committed subset of a single-step suite: the first 25 tests of every test file in
SOURCE, gzipped into TARGET beside the suite's metadata.json and LICENSE. The defaults are the
8086 set, ../shared/conformance/8086 from the repository root into tests/conformance/data/;
the 80186 set goes from ../shared/conformance/80186 into tests/conformance/data-80186/.

usage: tests/conformance/make_subset.py [SOURCE [TARGET]]
"""
import gzip
import json
import pathlib
import shutil
import sys

TESTS_PER_FILE = 25

here = pathlib.Path(__file__).resolve().parent
root = here.parent.parent
source = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else root / ".." / "shared" / "conformance" / "8086"
target = pathlib.Path(sys.argv[2]) if len(sys.argv) > 2 else here / "data"


def test_files(directory):
    for path in sorted(directory.iterdir()):
        name = path.name
        if name.startswith("metadata."):
            continue
        if name.endswith(".json.gz") or name.endswith(".json"):
            yield path


def main():
    if not source.is_dir():
        sys.exit(f"no such directory: {source}")
    target.mkdir(exist_ok=True)
    for old in target.glob("*.json.gz"):
        old.unlink()
    for path in test_files(source):
        opener = gzip.open if path.name.endswith(".gz") else open
        with opener(path, "rt", encoding="utf-8") as f:
            tests = json.load(f)[:TESTS_PER_FILE]
        name = path.name if path.name.endswith(".gz") else path.name + ".gz"
        text = json.dumps(tests, separators=(",", ":")).encode("utf-8")
        # mtime 0 and no file name keep the output the same from run to run.
        with open(target / name, "wb") as raw:
            with gzip.GzipFile(filename="", mode="wb", fileobj=raw, mtime=0, compresslevel=9) as f:
                f.write(text)
    for name in ("metadata.json", "LICENSE"):
        shutil.copyfile(source / name, target / name)


if __name__ == "__main__":
    main()
