#!/usr/bin/env python3
"""Computes each workload's checksum from a model of what its loops do, without any emulator,
reading the trip counts from the workload sources. These are the expected checksums that
bench/run.py holds. Run it after changing a workload (memops takes a few minutes)."""

import re
import sys
import zlib
from pathlib import Path

WORKLOADS = Path(__file__).resolve().parent / "workloads"
M16 = 0xFFFF


def constants(name):
    """The `NAME equ number` lines of a workload source."""
    text = (WORKLOADS / f"{name}.asm").read_text()
    return {k: int(v, 0) for k, v in re.findall(r"^(\w+)\s+equ\s+(0x[0-9A-Fa-f]+|\d+)\s*(?:;.*)?$",
                                                 text, re.M)}


def empty():
    return 0


def crc32():
    c = constants("crc32")
    words, x = bytearray(), 1
    for _ in range(0x8000):
        x = (x * 25173 + 13849) & M16
        words += x.to_bytes(2, "little")
    crc = 0
    for _ in range(c["PASSES"]):
        crc = zlib.crc32(words, crc)
    return crc


def memops():
    outer = constants("memops")["OUTER"]
    w = [0x5A3C] * 0x4000 + [0] * 0x4000  # the data segment as words; every access is even
    w[0x8002 >> 1] = outer
    si, di, bx, bp, dx = 0, 0, 0x0100, 0x0200, 0
    tlo = thi = 0
    for _ in range(outer * 65536):
        ax = w[((bx + si + 2) & M16) >> 1]
        ax = (ax + w[((bp + di + 0x104) & M16) >> 1]) & M16
        w[((bx + di - 6) & M16) >> 1] = ax
        a = ((bp + si + 0x200) & M16) >> 1
        w[a] = (w[a] + ax) & M16
        cf = ax < w[((si + 0x10) & M16) >> 1]
        t = dx + w[di >> 1] + cf
        dx, cf = t & M16, t > M16
        cx = (w[((bp + 8) & M16) >> 1] + w[bx >> 1]) & M16
        cf = w[((bx + si + 0x300) & M16) >> 1] < cx
        a = ((di + 0x20) & M16) >> 1
        t = w[a] - dx - cf
        w[a], cf = t & M16, t < 0
        t = tlo + dx
        tlo, cf = t & M16, t > M16
        thi = (thi + cf) & M16
        cf = (w[((di + 0x40) & M16) >> 1] & 0xFF) < 0x80
        a = ((si + 0x800) & M16) >> 1
        w[a] = (w[a] + cx + cf) & M16
        a = ((bp + si) & M16) >> 1
        w[a] = (w[a] & 0xFF00) | (cx & 0xFF)
        si = (si + 2) & 0x0FFE
        di = (di + 6) & 0x0FFE
        bx = ax & 0x0FFE
        bp = (bp + di + 14) & 0x0FFE
    fold = thi
    for i in range(0x1200):
        fold ^= w[i]
        fold = ((fold << 1) | (fold >> 15)) & M16
    return fold << 16 | tlo


def calls():
    trips = constants("calls")["OUTER"] * 65536
    ax = si = di = dx = 0
    for _ in range(trips):
        s = (si + ax) & M16
        r = s ^ dx
        ax = (((r << 1) | (r >> 15)) + s) & M16
        di = (di + ax) & M16
        dx = (dx + di) & M16
        si = (si + 1) & M16
    return dx << 16 | (ax ^ di)


def strings():
    rounds = constants("strings")["ROUNDS"]
    p, bx, bp = 0x1357, 0, 0
    for _ in range(rounds):
        for add_lo, add_hi in ((0x00FE, 0xFF01), (0xFF01, p), (p, 0)):
            t = bx + add_lo
            bx, cf = t & M16, t >> 16
            bp = (bp + add_hi + cf) & M16
        p = (p + 0x2F1B) & M16
    return bp << 16 | bx


def interrupts():
    calls_ = constants("interrupts")["GROUPS"] * 256 * 4
    bx, si, di = 0, 1, 0
    for _ in range(calls_):
        t = bx + si
        bx = t & M16
        di = (di + bx + (t >> 16)) & M16
        si ^= di
    return (di ^ si) << 16 | bx


def rol1(v):
    return ((v << 1) | (v >> 15)) & M16


def interp():
    c = constants("interp")
    ax = dx = 0
    for _ in range(c["OUTER"] * c["TRIPS"]):
        t = (ax + 0x1234) & M16  # lit, add
        ax = rol1(t) ^ t  # dup, rol, xor
        dx = (dx + ax) & M16  # dup, acc
        ax ^= 0x9E37  # lit, xor
    return dx << 16 | ax


def farcalls():
    trips = constants("farcalls")["OUTER"] * 65536
    offset, scratch, si, dx = 0x1234, 0x5A5A, 0, 0
    for _ in range(trips):
        si = (si + dx + scratch) & M16  # far_proc
        scratch = si
        si ^= 0x0300
        dx = (dx + (((0x2000 + offset) & M16) ^ si)) & M16  # after LES
        offset = (offset + 1) & M16
    return dx << 16 | si


def selfmod():
    c = constants("selfmod")
    ax = dx = 0
    for _ in range(c["GROUPS"]):
        for cx in range(c["TRIPS"], 0, -1):
            dx ^= ax
            ax = rol1((ax + (0x5500 | (cx & 0xFF))) & M16)
    return dx << 16 | ax


def teletype_characters():
    c = constants("teletype")
    return [0x30 + (k & 0x3F) for k in range(c["LINES"] * c["WIDTH"])]


def teletype_text():
    """What the teletype workload prints before its checksum."""
    c = constants("teletype")
    chars, width = bytes(teletype_characters()), c["WIDTH"]
    return b"".join(chars[i:i + width] + b"\r\n" for i in range(0, len(chars), width))


def teletype():
    return sum(0x0E00 | ch for ch in teletype_characters()) & M16


# What a workload prints through the teletype before its checksum line, where it prints more.
TEXTS = {"teletype": teletype_text}

MODELS = {f.__name__: f for f in (empty, crc32, memops, calls, strings, interrupts, interp,
                                  farcalls, selfmod, teletype)}

if __name__ == "__main__":
    for name in sys.argv[1:] or MODELS:
        print(f"{name:12} {MODELS[name]():08x}", flush=True)
