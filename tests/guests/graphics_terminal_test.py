#!/usr/bin/env python3
"""tty86 on a terminal going from text to mode 13h and back: the text screen, then the frame in
half blocks of 24-bit colour (or sixel where the terminal's Primary Device Attributes answer
names it), then the text screen again, and the terminal back as it was.

Usage: graphics_terminal_test.py TTY86_BINARY GUEST_DIR
"""
import fcntl
import os
import select
import signal
import sys
import termios
import time
import unittest

BINARY, GUESTS = sys.argv[1], sys.argv[2]
IMAGE = os.path.join(GUESTS, "graphics_switch.img")
WAIT = 10.0


class Run:
    """tty86 on a fresh pseudo-terminal of 80 x 25, its session's leader."""

    def __init__(self, env):
        self.master, slave = os.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, b"\x19\x00\x50\x00\x00\x00\x00\x00")
        self.output = b""
        self.pid = os.fork()
        if self.pid == 0:
            os.setsid()
            fcntl.ioctl(slave, termios.TIOCSCTTY, 0)
            for fd in (0, 1, 2):
                os.dup2(slave, fd)
            base = {k: v for k, v in os.environ.items()
                    if k not in ("TTY86_GRAPHICS", "COLORTERM")}
            os.execve(BINARY, [BINARY, IMAGE], dict(base, LC_ALL="C.UTF-8", **env))
        os.close(slave)

    def read_until(self, marker, since=0):
        """Reads until `marker` is in the output from offset `since` on; False on timeout."""
        deadline = time.monotonic() + WAIT
        while marker not in self.output[since:]:
            left = deadline - time.monotonic()
            if left <= 0:
                return False
            ready, _, _ = select.select([self.master], [], [], left)
            if ready:
                try:
                    chunk = os.read(self.master, 65536)
                except OSError:
                    return False
                if not chunk:
                    return False
                self.output += chunk
        return True

    def settle(self, seconds):
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            ready, _, _ = select.select([self.master], [], [], end - time.monotonic())
            if ready:
                try:
                    self.output += os.read(self.master, 65536)
                except OSError:
                    return

    def key(self, k=b"x"):
        os.write(self.master, k)

    def finish(self):
        deadline = time.monotonic() + WAIT
        while time.monotonic() < deadline:
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid:
                self.settle(0.1)
                os.close(self.master)
                return os.waitstatus_to_exitcode(status)
            self.settle(0.05)
        os.kill(self.pid, signal.SIGKILL)
        os.waitpid(self.pid, 0)
        os.close(self.master)
        return None


class TextThenGraphicsThenText(unittest.TestCase):
    def switch(self, run, graphics_marker):
        self.assertTrue(run.read_until(b"BEFORE"), run.output)
        self.assertIn(b"\x1b[?1049h", run.output)
        mark = len(run.output)
        run.key()
        self.assertTrue(run.read_until(graphics_marker, mark), run.output[mark:])
        run.settle(0.3)
        self.assertNotIn(b"AFTER", run.output, "the frame waits for its key")
        mark = len(run.output)
        run.key()
        self.assertTrue(run.read_until(b"AFTER", mark), run.output[mark:])
        self.assertIn(b"\x1b[2J", run.output[mark:], "the text screen drawn whole again")
        run.key()
        self.assertEqual(run.finish(), 0)
        self.assertTrue(run.output.endswith(b"AFTER\r\n"), run.output[-80:])
        self.assertIn(b"\x1b[?1049l", run.output)

    def test_blocks_in_24_bit_colour_when_chosen(self):
        run = Run({"TTY86_GRAPHICS": "blocks", "COLORTERM": "truecolor"})
        # Red AA0000 above, black below: the rows across the middle.
        self.switch(run, "\x1b[38;2;170;0;0;48;2;170;0;0m\u2580".encode())
        self.assertNotIn(b"\x1b[c", run.output, "chosen by hand: no question asked")

    def test_blocks_in_256_colours_when_the_terminal_does_not_answer(self):
        run = Run({})
        self.switch(run, "\x1b[38;5;124;48;5;124m\u2580".encode())
        self.assertIn(b"\x1b[c", run.output)

    def test_sixel_where_the_device_attributes_name_it(self):
        run = Run({})
        self.assertTrue(run.read_until(b"BEFORE"))
        run.key()
        self.assertTrue(run.read_until(b"\x1b[c"), run.output)
        os.write(run.master, b"\x1b[?62;4;22c")
        self.assertTrue(run.read_until(b"\x1bP"), run.output[-200:])
        self.assertTrue(run.read_until(b"\x1b\\"))
        run.settle(0.3)
        self.assertNotIn(b"AFTER", run.output, "the answer is no key")
        run.key()
        self.assertTrue(run.read_until(b"AFTER"))
        run.key()
        self.assertEqual(run.finish(), 0)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]], verbosity=2)
