#!/usr/bin/env python3
"""The soak run: tty86 on soak.img for about 10^10 guest instructions, with timer ticks, the
guest's own INT 1Ch handler and key codes written into its standard input through a pipe while
it runs. Passes when the guest's results match this script's model of the same arithmetic,
every sector it wrote is in the image, the ticks its handler counted are the BIOS's, and the
resident memory of the process stays flat.

Usage: run_soak.py TTY86_BINARY SOAK_IMAGE_SOURCE [INSTRUCTIONS]
"""
import os
import random
import re
import subprocess
import sys
import tempfile
import threading
import time

STEPS_PER_CHUNK = 65536
INSTRUCTIONS_PER_STEP = 19  # the body of the guest's step loop, LOOP included
A, C, MASK = 0x41C64E6D, 0x3039, 0xFFFFFFFF
FLOPPY = 1474560
FIRST_LBA, LBA_SPAN = 8, 2000
KEYS = 300
KEY_GAP = 0.05  # seconds between two key codes on the pipe
RSS_SLACK_KB = 1024


def lcg_jump(x, n):
    """x after n steps of x = A x + C mod 2^32 (the affine map squared log n times)."""
    a, c = A, C
    while n:
        if n & 1:
            x = (a * x + c) & MASK
        c = (a * c + c) & MASK
        a = (a * a) & MASK
        n >>= 1
    return x


def highs(x, n):
    """The high words of the next n values after x."""
    out = []
    for _ in range(n):
        x = (A * x + C) & MASK
        out.append(x >> 16)
    return out


def rss_kb(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def main():
    binary, image_source = sys.argv[1], sys.argv[2]
    instructions = int(float(sys.argv[3])) if len(sys.argv) > 3 else 10**10
    chunks = max(1, -(-instructions // (STEPS_PER_CHUNK * INSTRUCTIONS_PER_STEP)))
    steps = chunks * STEPS_PER_CHUNK
    rng = random.Random(86)
    keys = bytes(rng.randrange(0x20, 0x7F) for _ in range(KEYS))

    with open(image_source, "rb") as f:
        image = bytearray(f.read())
    # The parameters at the start of the second sector.
    image[512:520] = (chunks.to_bytes(2, "little") + KEYS.to_bytes(2, "little") +
                      FIRST_LBA.to_bytes(2, "little") + LBA_SPAN.to_bytes(2, "little"))
    image += bytes(FLOPPY - len(image))
    workdir = tempfile.mkdtemp(prefix="tty86-soak-")
    path = os.path.join(workdir, "soak.img")
    with open(path, "wb") as f:
        f.write(image)

    print("soak: %d chunks, %d guest steps, about %.3g instructions, %d keys" %
          (chunks, steps, steps * INSTRUCTIONS_PER_STEP, KEYS), flush=True)
    start = time.monotonic()
    proc = subprocess.Popen([binary, path], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE)

    def feed():
        for k in keys:
            time.sleep(KEY_GAP)
            proc.stdin.write(bytes([k]))
            proc.stdin.flush()
        # The pipe stays open: the guest must not see the end of its input.

    results = {}

    def collect():
        results["out"] = proc.stdout.read()
        results["err"] = proc.stderr.read()

    threading.Thread(target=feed, daemon=True).start()
    reader = threading.Thread(target=collect, daemon=True)
    reader.start()
    samples = []
    while proc.poll() is None:
        try:
            samples.append((time.monotonic() - start, rss_kb(proc.pid)))
        except OSError:
            break
        time.sleep(0.5)
    reader.join()
    elapsed = time.monotonic() - start
    proc.stdin.close()

    failures = []
    out = results["out"].decode("latin-1")
    if proc.returncode != 0 or results["err"]:
        failures.append("exit status %d, stderr %r" % (proc.returncode, results["err"]))
    m = re.fullmatch(r"x=(\w{8}) b=(\w{4}) k=(\w{4}) n=(\w{4}) t=(\w{8}) h=(\w{8})\r\n", out)
    if not m:
        failures.append("unexpected output %r" % out)
    else:
        x, b, k, n, t, h = (int(v, 16) for v in m.groups())
        want_x = lcg_jump(1, steps)
        want_b = 0
        for w in highs(lcg_jump(1, steps - 32768), 32768):
            want_b = (((want_b << 1) | (want_b >> 15)) + w) & 0xFFFF
        want_k = 0
        for code in keys:
            want_k = (want_k * 31 + code) & 0xFFFF
        for name, got, want in (("x", x, want_x), ("ring hash", b, want_b), ("key hash", k, want_k),
                                ("keys", n, KEYS)):
            if got != want:
                failures.append("%s: %x, expected %x" % (name, got, want))
        if t != h:
            failures.append("BIOS tick count %d but the INT 1Ch handler ran %d times" % (t, h))
        # Never more ticks than the host time allows. Fewer are possible: ticks missed while the
        # guest waits for a key come only at the next clock poll.
        if t == 0 or t > elapsed * 18.21 + 2:
            failures.append("%d ticks in %.1f s" % (t, elapsed))
        print("soak: x=%08x ring=%04x keys=%d ticks=%d (%.1f per second)" %
              (x, b, n, t, t / elapsed))

    # Every sector the guest wrote holds what it wrote last; the others are as they were.
    with open(path, "rb") as f:
        after = f.read()
    if len(after) != FLOPPY:
        failures.append("the image is %d bytes, not %d" % (len(after), FLOPPY))
    expected = bytearray(image)
    for chunk in range(max(0, chunks - LBA_SPAN), chunks):
        lba = FIRST_LBA + chunk % LBA_SPAN
        # The ring's first sector at the end of the chunk: steps 32768-32768+255 of its second
        # half.
        words = highs(lcg_jump(1, chunk * STEPS_PER_CHUNK + 32768), 256)
        expected[lba * 512:(lba + 1) * 512] = b"".join(w.to_bytes(2, "little") for w in words)
    if after != bytes(expected):
        bad = [i // 512 for i in range(0, FLOPPY, 512) if after[i:i + 512] != expected[i:i + 512]]
        failures.append("%d sectors differ from what the guest wrote, first %d" %
                        (len(bad), bad[0]))

    steady = [kb for t, kb in samples if t >= 2.0]
    if steady:
        growth = max(steady) - steady[0]
        print("soak: resident %d KiB after 2 s, at most %d KiB, %d samples" %
              (steady[0], max(steady), len(steady)))
        if growth > RSS_SLACK_KB:
            failures.append("resident memory grew by %d KiB" % growth)
    rate = steps * INSTRUCTIONS_PER_STEP / elapsed / 1e6
    print("soak: %.1f s, about %.0f million guest instructions per second" % (elapsed, rate))

    subprocess.run(["rm", "-rf", workdir])
    for f in failures:
        print("soak: FAIL " + f)
    if failures:
        sys.exit(1)
    print("soak: passed")


if __name__ == "__main__":
    main()
