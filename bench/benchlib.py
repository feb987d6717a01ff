"""What bench/run.py and bench/compare share: the workloads with their expected checksums, the
facts recorded in each image, timed runs of an emulator, and the medians."""

import os
import statistics
import struct
import subprocess
import sys
import tempfile
from dataclasses import dataclass, field
from pathlib import Path

import models

ROOT = Path(__file__).resolve().parent.parent

# name, the checksum the workload prints (bench/models.py computes them without an emulator).
EMPTY = ("empty", "00000000")
WORKLOADS = [
    ("crc32", "af9a6220"),
    ("memops", "65300460"),
    ("calls", "6a75ea35"),
    ("strings", "998102d0"),
    ("interrupts", "2adf6209"),
    ("interp", "d7e74771"),
    ("farcalls", "a8b5043a"),
    ("selfmod", "2aa5743a"),
    ("teletype", "00008130"),
    ("bignum", "9845db7d"),
    ("mandel", "e1b1b950"),
    ("hashing", "316c7d40"),
    ("carries", "7aeffff7"),
    ("shortstr", "575ff540"),
    ("farsort", "f2cd195c"),
    ("basic", "cb407500"),
    ("aliases", "f800713a"),
]


def expected_output(img, teletype=True):
    """The checksum line, after what the workload prints before it (bench/models.py) unless
    teletype is False: the serial port under QEMU receives the checksum line alone."""
    text = models.TEXTS.get(img.name) if teletype else None
    return (text() if text else b"") + (img.checksum + "\r\n").encode()


@dataclass
class Image:
    name: str
    path: Path
    checksum: str
    instructions: int  # guest instructions from 0000:7C00 to the far jump, both included
    bytes_moved: int  # bytes the string instructions move, or the teletype writes out


def image(build, name, checksum):
    """The workload image in the build directory, with the counts recorded in its sector."""
    path = Path(build) / "bench" / f"{name}.img"
    sector = path.read_bytes()[:512]
    if sector[0x1EC:0x1EE] != b"TB" or sector[0x1FE:0x200] != b"\x55\xaa":
        raise SystemExit(f"bench: {path} is not a workload image")
    instructions, bytes_moved = struct.unpack_from("<QQ", sector, 0x1EE)
    return Image(name, path, checksum, instructions, bytes_moved)


@dataclass
class Run:
    seconds: float
    status: int
    out: bytes
    err: bytes
    max_rss_kb: int


# The host CPU every measured run is held to (--cpu), or None for any CPU.
cpu = None


def add_cpu_option(parser):
    parser.add_argument("--cpu", type=int, help="run every measured program on this host CPU "
                        "only: steadier figures where the CPUs are unevenly loaded")


def pin_to(args):
    global cpu
    cpu = args.cpu


def _held_to_cpu():
    if cpu is not None:
        os.sched_setaffinity(0, {cpu})


def run_timed(build, argv, out_path=None):
    """Runs argv once through tty86-timed, standard input from /dev/null and standard output
    on a pipe, read as it comes (as the reader of a filter would). Returns the wall time from
    fork to reap, the exit status, the output (standard output, or the file out_path when
    given), standard error and the child's peak resident set."""
    timed = Path(build) / "bench" / "tty86-timed"
    with tempfile.TemporaryFile() as err, tempfile.NamedTemporaryFile("r") as report:
        launcher = subprocess.run([timed, report.name, *map(str, argv)],
                                  stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=err,
                                  preexec_fn=_held_to_cpu)
        fields = report.read().split()
        err.seek(0)
        if launcher.returncode != 0 or len(fields) != 3:
            raise Failure(f"tty86-timed could not run {argv[0]}: {err.read().decode().strip()}")
        text = Path(out_path).read_bytes() if out_path else launcher.stdout
        return Run(float(fields[0]), int(fields[1]), text, err.read(), int(fields[2]))


@dataclass
class Series:
    runs: list = field(default_factory=list)

    @property
    def median(self):
        return statistics.median(r.seconds for r in self.runs)

    @property
    def low(self):
        return min(r.seconds for r in self.runs)

    @property
    def high(self):
        return max(r.seconds for r in self.runs)

    @property
    def max_rss_kb(self):
        return max(r.max_rss_kb for r in self.runs)


class Failure(Exception):
    pass


def shown(output, limit=80):
    """Output as the failure lines show it: the end of it when it is long."""
    return repr(output) if len(output) <= limit else f"...{output[-limit:]!r}"


def check(run, img, what, status=0, teletype=True):
    expected = expected_output(img, teletype)
    if run.status != status or run.out != expected:
        detail = run.err.decode(errors="replace").strip() or "no message"
        raise Failure(f"{what} {img.name}: exit status {run.status} (expected {status}), "
                      f"output {shown(run.out)} (expected {shown(expected)}): {detail}")


def series(build, argv, img, runs, what, status=0, out_path=None, teletype=True):
    s = Series()
    for _ in range(runs):
        r = run_timed(build, argv, out_path)
        check(r, img, what, status, teletype)
        s.runs.append(r)
    return s


def millions_per_second(count, seconds):
    return count / seconds / 1e6 if seconds > 0 else float("inf")


def fail(message):
    print(f"bench: FAILED: {message}", file=sys.stderr)
