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


def lcg_words(n):
    """The words the fill loops store: x = 25173 x + 13849 mod 65536 from x = 1."""
    words, x = [], 1
    for _ in range(n):
        x = (x * 25173 + 13849) & M16
        words.append(x)
    return words


def empty():
    return 0


def crc32():
    c = constants("crc32")
    words = b"".join(x.to_bytes(2, "little") for x in lcg_words(0x8000))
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


def bignum():
    c = constants("bignum")
    bits = 16 * c["WORDS"]
    x = sum(c["FILL"] << (16 * i) for i in range(c["WORDS"]))
    d, total = 0x8001, 0
    for _ in range(c["OUTER"] * 65536):
        p = x * c["MULTIPLIER"]
        x, carry = p & ((1 << bits) - 1), p >> bits
        x, rem = divmod(x, d)
        total = (total + (carry << 16) + rem) & 0xFFFFFFFF
        d = (d + 2) & M16 | 0x8000
    return total

def idiv(a, b):
    """IDIV's quotient: rounded toward zero."""
    q = abs(a) // abs(b)
    return q if (a < 0) == (b < 0) else -q


def mandel_frame():
    """Each pixel's (iterations, final zr) and the frame's full iterations and escapes."""
    c = constants("mandel")
    pixels, iterations, escapes = [], 0, 0
    for y in range(c["HEIGHT"]):
        ci = idiv(y * 1280, c["HEIGHT"]) - 640
        for x in range(c["WIDTH"]):
            cr = idiv(x * 1792, c["WIDTH"]) - 1280
            zr = zi = n = 0
            while n < c["MAXIT"]:
                zr2, zi2 = idiv(zr * zr, 512), idiv(zi * zi, 512)
                if zr2 + zi2 > 4 * 512:
                    escapes += 1
                    break
                zi = idiv(zr * zi, 256) + ci
                zr = zr2 - zi2 + cr
                n += 1
                iterations += 1
            pixels.append((n, zr))
    return pixels, iterations, escapes


def mandel():
    c = constants("mandel")
    pixels, iterations, escapes = mandel_frame()
    if (iterations, escapes) != (c["ITERATIONS"], c["ESCAPES"]):
        raise SystemExit(f"mandel: the source states ITERATIONS {c['ITERATIONS']}, ESCAPES "
                         f"{c['ESCAPES']}; the model counts {iterations}, {escapes}")
    frame = sum(((zr & M16) << 16) + n for n, zr in pixels)
    return frame * c["FRAMES"] & 0xFFFFFFFF

def hashing():
    c = constants("hashing")
    words = lcg_words(c["WORDS"])
    bx = dx = 0
    for _ in range(c["PASSES"]):
        for w in words:
            bx ^= w
            n = w & 15
            cf = 0  # from the AND
            if n:
                bx = ((bx << n) | (bx >> (16 - n))) & M16
                cf = bx & 1
            dx = (dx + bx) & M16
            dx = ((dx >> 5) | (dx << 11)) & M16
            n = (dx >> 8) & 7
            ax = w >> n
            dx ^= ax
            cf = bx >> 15
            bx = (bx << 1) & M16
            dx, cf = ((dx << 1) | cf) & M16, dx >> 15
            bx += cf
            bx, cf = bx & M16, bx >> 16
            for _ in range(n):  # RCR through CF
                dx, cf = (dx >> 1) | (cf << 15), dx & 1
            cf = (ax >> 2) & 1  # SAR by 3
            ax = ((ax ^ 0x8000) - 0x8000) >> 3 & M16
            for _ in range(2):  # RCL through CF
                ax, cf = ((ax << 1) | cf) & M16, ax >> 15
            bx = (bx + ax) & M16
    return dx << 16 | bx

def carries():
    c = constants("carries")
    n = c["WORDS"]
    nums = [[c["FILL_A"]] * n, [c["FILL_B"]] * n]
    dx = bp = 0
    for _ in range(c["OUTER"] * 65536):
        for dst, src in ((0, 1), (1, 0)):
            a, b, cf = nums[dst], nums[src], 0
            for i in range(n):
                t = a[i] + b[i] + cf
                a[i], cf = t & M16, t >> 16
                dx = rol1((dx + a[i]) & M16) ^ bp
            bp = (bp + cf) & M16
    return dx << 16 | bp

def shortstr():
    """Every trip reads only the text and what it wrote itself, so each outer pass adds the
    same."""
    c = constants("shortstr")
    text = bytes(ord("a") + (x >> 14) for x in lcg_words(c["TEXT"]))
    total = 0
    for bp in range(65536):
        n = (bp & 15) + 1
        s, slot = bp & 0x0FFF, bp & 0x0FC0
        copy = text[s:s + n]
        cx = n  # REPE CMPSB of the copy against the text 3 bytes on
        while True:
            a, b = text[s + 3 + n - cx], copy[n - cx]
            cx -= 1
            if a != b or cx == 0:
                break
        total += cx + (a < b)
        cx = n  # REPNE SCASB for 'c'
        while True:
            b = copy[n - cx]
            cx -= 1
            if b == ord("c") or cx == 0:
                break
        total += cx + (ord("c") < b) + slot + n - cx
    return total * c["OUTER"] & 0xFFFFFFFF


def farsort_rounds():
    """The checksum and how often each way through the sort and the inserts is taken."""
    c = constants("farsort")
    n, x = c["ELEMENTS"], 1
    k = dict(calls=0, partitions=0, steps=0, swaps=0, probes=0, duplicates=0)
    lo_sum = hi = 0

    def signed(v):
        return v - 0x10000 if v & 0x8000 else v

    def qsort(a, lo, hi):  # Lomuto's partition; the left part by recursion, the right by loop
        k["calls"] += 1
        while lo < hi:
            k["partitions"] += 1
            p, i = signed(a[hi]), lo
            for j in range(lo, hi):
                k["steps"] += 1
                if signed(a[j]) < p:
                    k["swaps"] += 1
                    a[i], a[j] = a[j], a[i]
                    i += 1
            a[i], a[hi] = a[hi], a[i]
            qsort(a, lo, i - 1)
            lo = i + 1

    for _ in range(c["ROUNDS"]):
        a = []
        for _ in range(n):
            x = (x * 25173 + 13849) & M16
            a.append(x)
        qsort(a, 0, n - 1)
        table = [0] * (c["SLOTS"])
        for v in a:
            key = v | 1
            slot = ((key >> 5) ^ key) & (2 * c["SLOTS"] - 2)
            while table[slot >> 1] not in (0, key):
                k["probes"] += 1
                slot = (slot + 2) & (2 * c["SLOTS"] - 2)
            k["duplicates"] += table[slot >> 1] == key
            table[slot >> 1] = key
            lo_sum = (lo_sum + slot) & M16
            hi = rol1(hi ^ v)
    return hi << 16 | lo_sum, k


def farsort():
    c = constants("farsort")
    checksum, counted = farsort_rounds()
    stated = {name: c[name.upper()] for name in counted}
    if stated != counted:
        raise SystemExit(f"farsort: the source states {stated}; the model counts {counted}")
    return checksum


def basic_program():
    """The BASIC program in the workload's source: (line number, statement) in order."""
    text = (WORKLOADS / "basic.asm").read_text()
    lines = re.findall(r"^\s+db '(\d+) ([^']*)', 13$", text[text.index("\nprogram:"):], re.M)
    return [(int(n), s) for n, s in lines]


def basic():
    """Runs the program as the interpreter does, adding up the instructions of each part it
    runs from the costs the source gives, and checks the sum against RUN_INSTRUCTIONS."""
    c = constants("basic")
    program = basic_program()
    keywords = ["REM", "LET", "IF", "GOTO", "END"]  # the table's order
    op_cost = {"+": 13, "-": 18, "*": 19}
    vars_ = dict.fromkeys("ABCDEFGHIJKLMNOPQRSTUVWXYZ", 0)
    count = 0

    def number(s, i):  # the number's value, the index after it, its cost without the call
        j = i
        while j < len(s) and s[j].isdigit():
            j += 1
        return int(s[i:j]), j, 6 + 10 * (j - i)

    def operand(s, i):
        if s[i].isalpha():
            return vars_[s[i]], i + 1, 10
        v, i, cost = number(s, i)
        return v, i, 3 + cost

    def expression(s, i):
        v, i, cost = operand(s, i)
        cost += 1 + 8
        while i < len(s) and s[i] in op_cost:
            op = s[i]
            w, i, oc = operand(s, i + 1)
            cost += op_cost[op] + oc
            v = {"+": v + w, "-": v - w, "*": v * w}[op] & M16
        return v, i, cost

    def signed(v):
        return v - 0x10000 if v & 0x8000 else v

    def statement(s):
        """Runs one statement: its cost from the keyword search on, and the index of the line
        to go to next (None: the next line) or, for END, -1."""
        kw = next(k for k in keywords if s.startswith(k))
        cost = 1 + 9 * keywords.index(kw) + 8
        rest = s[len(kw) + 1:]
        if kw == "LET":
            v, _, e = expression(rest, 2)
            vars_[rest[0]] = v
            return cost + 11 + e, None
        if kw == "REM":
            return cost + 8, None
        if kw == "END":
            return cost + 3, -1
        if kw == "IF":
            a, i, e1 = expression(rest, 0)
            b, i, e2 = expression(rest, i + 1)
            cost += 7 + e1 + e2
            if not signed(a) < signed(b):
                return cost + 9, None
            more, goto = statement(rest[i + 1:])
            return cost + 2 + more, goto
        target, _, n = number(rest, 0)  # GOTO: the line numbers read from the top
        cost += 1 + n + 2
        for k, (ln, _) in enumerate(program):
            cost += 3 + number(str(ln), 0)[2]
            if ln == target:
                return cost + 2, k
            cost += 8

    k, entered = 0, False  # entered: by a GOTO, which has read the line's number
    count = 0
    while True:
        ln, s = program[k]
        if not entered:
            count += 2 + number(str(ln), 0)[2]
        cost, goto = statement(s)
        count += cost
        if goto == -1:
            break
        k, entered = (k + 1, False) if goto is None else (goto, True)
    if count != c["RUN_INSTRUCTIONS"]:
        raise SystemExit(f"basic: the source states RUN_INSTRUCTIONS {c['RUN_INSTRUCTIONS']}; "
                         f"the model counts {count}")
    return vars_["A"] << 16 | vars_["B"]


def aliases_entries():
    """Each entry's effect on AX: the groups of the block from entry k to its RETF."""
    c = constants("aliases")
    groups = []
    for j in range(c["OFFSETS"]):
        if j % 3 == 0:
            k1, k2 = (0x1234 + 0x0F1F * j) & M16, (0x9E37 + 0x0531 * j) & M16
            groups.append([rol1((x + k1) & M16) ^ k2 for x in range(0x10000)])
        elif j % 3 == 1:
            k = (0x8101 + 0x0777 * j) & M16
            groups.append([x ^ ((x + k) & M16) for x in range(0x10000)])
        else:
            k1, k2 = (0x4321 + 0x1111 * j) & M16, (0x00F0 + 0x0123 * j) & M16
            table = []
            for x in range(0x10000):
                t = ((-x) & M16) + k1
                table.append(((t & M16) + k2 + (t >> 16)) & M16)
            groups.append(table)
    entries = [None] * c["OFFSETS"]
    after = list(range(0x10000))
    for k in reversed(range(c["OFFSETS"])):
        g = groups[k]
        after = [after[g[x]] for x in range(0x10000)]
        entries[k] = after
    return entries


def aliases():
    c = constants("aliases")
    entries = aliases_entries()
    ax = dx = 0
    for _ in range(c["PLACES"] * c["ALIASES"] * c["REPS"]):
        for f in entries:
            ax = f[ax]
            dx += ax
    return (dx & M16) << 16 | ax


# What a workload prints through the teletype before its checksum line, where it prints more.
TEXTS = {"teletype": teletype_text}

MODELS = {f.__name__: f for f in (empty, crc32, memops, calls, strings, interrupts, interp,
                                  farcalls, selfmod, teletype, bignum, mandel, hashing,
                                  carries, shortstr, farsort, basic, aliases)}

if __name__ == "__main__":
    for name in sys.argv[1:] or MODELS:
        print(f"{name:12} {MODELS[name]():08x}", flush=True)
