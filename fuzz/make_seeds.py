#!/usr/bin/env python3
"""Writes the starting corpora of the two fuzz harnesses.

make_seeds.py BOOT_DIR INSTRUCTION_DIR [IMAGE ...]

BOOT_DIR receives each image given (the project's guest programs and benchmark images) behind
a boot-harness header, with a still clock and with a fast one, plus a few small boot sectors
written here. INSTRUCTION_DIR receives one machine state per opcode, ModRM form and prefix run.
"""
import os
import struct
import sys

BOOT_HEADER = 32
MAX_IMAGE = 64 * 1024
KEYS = b"dir\r\x1bab\x08\x03 zq"


def boot_header(regs=(0,) * 8, clock_step=0, poll_shift=0, budget_shift=0):
    return struct.pack("<8HBBBx", *regs, clock_step, poll_shift, budget_shift) + KEYS


def write(directory, name, data):
    with open(os.path.join(directory, name), "wb") as f:
        f.write(data)


# Small boot sectors: teletype output, a disk read, waiting for a key, a guest timer hook.
BOOT_SECTORS = {
    "print": bytes.fromhex("b40eb041cd10" "ea00000000"),
    "disk-read": bytes.fromhex("b80102b90100ba0000bb007ecd13" "ea00000000"),
    "disk-write": bytes.fromhex("b80103b90200ba0000bb007ccd13" "ea00000000"),
    "read-key": bytes.fromhex("b400cd16b40ecd10" "ebf6"),
    "timer-hook": bytes.fromhex("c7067000" "0e7c" "c70672000000" "ebfe" "cf"),
    "clock": bytes.fromhex("b400cd1ab402cd1ab404cd1a" "ebf4"),
}

MODRM = [0x00, 0x06, 0x07, 0x46, 0x5E, 0x86, 0xC0, 0xC7, 0xD8, 0xF8]
PREFIXES = [b"", b"\x26", b"\xf3", b"\xf2\x2e"]


def instruction_state(code, regs=(0x1234, 3, 0x80, 0x0100, 0xFFF0, 0x0200, 0x0010, 0x0020),
                      ip=0x7C00, selectors=(0x1000, 0, 0x2000, 0x3000), flags=0xF202, chained=0):
    window = bytes(range(0x41, 0x41 + 32))
    return (struct.pack("<8HH4HH", *regs, ip, *selectors, flags) + bytes([chained]) + b"a\r\x1b" +
            code.ljust(16, b"\x90")[:16] + window + bytes(range(256)) * 4)


def main():
    boot_dir, instruction_dir, images = sys.argv[1], sys.argv[2], sys.argv[3:]
    os.makedirs(boot_dir, exist_ok=True)
    os.makedirs(instruction_dir, exist_ok=True)

    for name, code in BOOT_SECTORS.items():
        sector = code.ljust(510, b"\x00") + b"\x55\xaa"
        write(boot_dir, name, boot_header(clock_step=55, poll_shift=8, budget_shift=5) + sector + bytes(2048))
    for path in images:
        with open(path, "rb") as f:
            image = f.read(MAX_IMAGE)
        base = os.path.basename(path)
        # Smaller step budgets than the harness's largest keep the first pass over the seeds
        # short; mutations of the budget byte reach the longer runs.
        write(boot_dir, base + ".still", boot_header(budget_shift=2) + image)
        write(boot_dir, base + ".ticking",
              boot_header(clock_step=60, poll_shift=10, budget_shift=4) + image)

    for opcode in range(256):
        for prefix in PREFIXES:
            for modrm in MODRM:
                code = prefix + bytes([opcode, modrm, 0x34, 0x12, 0x78, 0x56])
                write(instruction_dir, "%s%02x-%02x" % (prefix.hex(), opcode, modrm),
                      instruction_state(code, chained=modrm & 3))
    # Edges: an instruction at offset FFFFh, a stack at SP = 1, the top of memory.
    write(instruction_dir, "edge-ip", instruction_state(b"\x8b\x86\xf0\xff", ip=0xFFFF))
    write(instruction_dir, "edge-sp",
          instruction_state(b"\xcf", regs=(0, 0, 0, 0, 1, 0, 0, 0), selectors=(0, 0, 0xFFFF, 0)))
    # Long repeated string runs, forwards and backwards, over windows that differ late.
    for code in (b"\xf3\xa6", b"\xf3\xa7", b"\xf2\xae", b"\xf2\xaf", b"\xf3\xa4", b"\xf3\xab"):
        for flags in (0xF002, 0xF402):
            write(instruction_dir, "long-%s-%04x" % (code.hex(), flags),
                  instruction_state(code, regs=(0x41, 0x0123, 0, 0, 0xFFF0, 0, 0x0100, 0x0180),
                                    flags=flags, chained=flags >> 10 & 1))
    write(instruction_dir, "edge-top",
          instruction_state(b"\xf3\xa5", regs=(0, 0xFFFF, 0, 0, 0, 0, 0xFFF0, 0xFFF0),
                            selectors=(0xFFFF, 0, 0, 0xFFFF)))


if __name__ == "__main__":
    main()
