#!/usr/bin/env python3
"""The benchmark driver of `make bench`: runs each workload image several times under tty86
and prints the median wall time, guest instructions per second and, for the string and
teletype workloads, bytes per second; and the boot-and-exit time and peak resident set of the
empty workload.

Every run must print the workload's known checksum and end with status 0, and each image's
stated instruction count must match what tty86-steps counts; otherwise the driver says so
and exits with status 1.

Net time is a workload's median minus the empty workload's median: the time of the work
itself, without process start, boot and exit. Rates are computed from net times."""

import argparse
import concurrent.futures
import dataclasses
import os
import re
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import benchlib as b  # noqa: E402


def verify_count(build, img):
    """Runs the image under the step counter, which counts run-loop steps with no clock tick."""
    steps = Path(build) / "bench" / "tty86-steps"
    r = subprocess.run([steps, img.path], stdin=subprocess.DEVNULL, capture_output=True)
    m = re.search(rb"instructions: (\d+)", r.stderr)
    counted = int(m.group(1)) if m else None
    expected = b.expected_output(img)
    if r.returncode != 0 or r.stdout != expected:
        raise b.Failure(f"tty86-steps {img.name}: exit status {r.returncode}, output "
                        f"{b.shown(r.stdout)} (expected {b.shown(expected)}): "
                        f"{r.stderr.decode(errors='replace').strip()}")
    if counted != img.instructions:
        raise b.Failure(f"{img.name}: the source states {img.instructions} instructions, "
                        f"tty86-steps counted {counted}")


def host_instructions(tty86, img):
    """The host instructions one run of the image executes, counted by callgrind: unlike a
    time, the same on a loaded machine as on an idle one."""
    r = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null",
                        tty86, img.path], stdin=subprocess.DEVNULL, capture_output=True)
    m = re.search(rb"Collected : (\d+)", r.stderr)
    if r.returncode != 0 or r.stdout != b.expected_output(img) or m is None:
        raise b.Failure(f"callgrind {img.name}: exit status {r.returncode}, output "
                        f"{b.shown(r.stdout)}: {r.stderr.decode(errors='replace').strip()}")
    return int(m.group(1))


def callgrind(build, empty, images, interpreted):
    """Host instructions per guest instruction of each workload, net of the empty workload's
    boot and exit, under tty86 and, when interpreted is true, under tty86-interpreted too;
    the runs go side by side, one per host CPU."""
    programs = [Path(build) / "tty86"]
    if interpreted:
        programs.append(Path(build) / "bench" / "tty86-interpreted")
    with concurrent.futures.ThreadPoolExecutor(os.cpu_count()) as pool, \
            tempfile.TemporaryDirectory() as tmp:
        # tty86 locks its image: the second program runs on copies.
        def copies(img):
            copy = Path(tmp) / img.path.name
            if not copy.exists():
                shutil.copyfile(img.path, copy)
            return [img] + [dataclasses.replace(img, path=copy)] * (len(programs) - 1)

        bases = [pool.submit(host_instructions, p, i) for p, i in zip(programs, copies(empty))]
        counts = [[pool.submit(host_instructions, p, i) for p, i in zip(programs, copies(img))]
                  for img in images]
        bases = [base.result() for base in bases]
        print(f"tty86 callgrind: {', '.join(map(str, programs))}; host instructions net of the "
              f"empty workload's {', '.join(f'{base:,}' for base in bases)}")
        head = f"{'workload':<11} {'instructions':>13} {'host instructions':>18} {'per guest':>10}"
        if interpreted:
            head += f" {'interpreted':>18} {'per guest':>10}"
        print(head)
        failures = 0
        for img, runs in zip(images, counts):
            try:
                nets = [run.result() - base for run, base in zip(runs, bases)]
            except b.Failure as e:
                b.fail(e)
                failures += 1
                continue
            print(f"{img.name:<11} {img.instructions:>13,}" +
                  "".join(f" {net:>18,} {net / img.instructions:10.1f}" for net in nets),
                  flush=True)
    return failures


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("--build", default=str(b.ROOT / "build-release"))
    p.add_argument("--runs", type=int, default=5, help="runs of each workload (default 5)")
    p.add_argument("--empty-runs", type=int, default=21, help="runs of the empty workload")
    p.add_argument("--no-verify", action="store_true", help="skip the instruction-count check")
    p.add_argument("--callgrind", action="store_true", help="count host instructions per guest "
                   "instruction under valgrind's callgrind instead of timing the runs")
    p.add_argument("--interpreted", action="store_true", help="with --callgrind, count them "
                   "with every instruction interpreted as well (tty86-interpreted)")
    b.add_cpu_option(p)
    p.add_argument("workloads", nargs="*", help="a subset of the workloads")
    args = p.parse_args()
    b.pin_to(args)

    tty86 = Path(args.build) / "tty86"
    chosen = [w for w in b.WORKLOADS if not args.workloads or w[0] in args.workloads]
    unknown = set(args.workloads) - {w[0] for w in b.WORKLOADS}
    if unknown:
        raise SystemExit(f"bench: unknown workload {', '.join(sorted(unknown))}")

    failures = 0
    empty = b.image(args.build, *b.EMPTY)
    if args.callgrind:
        images = [b.image(args.build, *w) for w in chosen]
        if callgrind(args.build, empty, images, args.interpreted):
            b.fail("callgrind: not every workload passed")
            return 1
        return 0
    try:
        base = b.series(args.build, [tty86, empty.path], empty, args.empty_runs, "tty86")
    except b.Failure as e:
        b.fail(e)
        return 1

    print(f"tty86 bench: {tty86}, median of {args.runs} runs (empty: {args.empty_runs})")
    print(f"{'workload':<11} {'instructions':>13} {'median ms':>10} {'min-max ms':>15} "
          f"{'net ms':>9} {'Minstr/s':>9} {'MB/s':>8}  checksum")
    for name, checksum in chosen:
        img = b.image(args.build, name, checksum)
        try:
            if not args.no_verify:
                verify_count(args.build, img)
            s = b.series(args.build, [tty86, img.path], img, args.runs, "tty86")
        except b.Failure as e:
            b.fail(e)
            failures += 1
            continue
        net = s.median - base.median
        rate = b.millions_per_second(img.instructions, net)
        mbps = f"{img.bytes_moved / net / 1e6:8.0f}" if img.bytes_moved else f"{'-':>8}"
        print(f"{name:<11} {img.instructions:>13,} {s.median * 1e3:10.1f} "
              f"{s.low * 1e3:7.1f}-{s.high * 1e3:<7.1f} {net * 1e3:9.1f} {rate:9.1f} {mbps}  "
              f"{checksum}", flush=True)
    print(f"boot and exit (empty workload, {empty.instructions} instructions): median "
          f"{base.median * 1e3:.2f} ms (min {base.low * 1e3:.2f}, max {base.high * 1e3:.2f}); "
          f"peak RSS {base.max_rss_kb / 1024:.1f} MiB")
    if failures:
        b.fail(f"{failures} workload(s) did not pass")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
