#!/usr/bin/env python3
"""tty86-debug on a terminal: with --debug the prompt takes commands and Ctrl+] breaks into
the debugger while the guest runs; a fatal signal writes the state dump; the terminal's
settings are back as they were afterwards.

Usage: debugger_terminal_test.py TTY86_DEBUG_BINARY GUEST_DIR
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
WAIT = 10.0


class BreakIn(unittest.TestCase):
    def start(self, *options):
        self.master, slave = os.openpty()
        self.before = termios.tcgetattr(slave)
        self.output = b""
        self.pid = os.fork()
        if self.pid == 0:
            try:
                os.setsid()
                fcntl.ioctl(slave, termios.TIOCSCTTY, 0)
                for fd in (0, 1, 2):
                    os.dup2(slave, fd)
                image = os.path.join(GUESTS, "debug_spin.img")
                os.execv(BINARY, [BINARY, *options, image])
            finally:
                os._exit(127)
        self.slave = slave

    def tearDown(self):
        try:
            os.kill(self.pid, signal.SIGKILL)
            os.waitpid(self.pid, 0)
        except (ProcessLookupError, ChildProcessError):
            pass
        os.close(self.master)
        os.close(self.slave)

    def wait_status(self):
        deadline = time.monotonic() + WAIT
        while time.monotonic() < deadline:
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid:
                return status
            time.sleep(0.01)
        raise AssertionError("tty86-debug did not end")

    def read_until(self, text):
        deadline = time.monotonic() + WAIT
        while text not in self.output and time.monotonic() < deadline:
            ready, _, _ = select.select([self.master], [], [], 0.05)
            if ready:
                try:
                    self.output += os.read(self.master, 4096)
                except OSError:
                    break
        self.assertIn(text, self.output)

    def test_the_chord_stops_a_running_guest_and_the_prompt_takes_commands(self):
        self.start("--debug")
        self.read_until(b"(tty86-debug) ")
        os.write(self.master, b"continue\r")
        self.read_until(b"x")  # the guest's own output: it runs
        time.sleep(0.2)
        self.output = b""
        os.write(self.master, b"\x1d")  # Ctrl+]
        self.read_until(b"stopped by the break-in chord")
        self.read_until(b"=> 0000:7c06  ebfe")
        self.read_until(b"(tty86-debug) ")
        os.write(self.master, b"regs\r")
        self.read_until(b"ip=7c06")
        os.write(self.master, b"quit 7\r")
        self.assertEqual(os.waitstatus_to_exitcode(self.wait_status()), 7)
        self.assertEqual(termios.tcgetattr(self.slave), self.before)

    def test_a_fatal_signal_writes_the_dump_and_ends_the_run_by_it(self):
        self.start()
        self.read_until(b"x")
        os.kill(self.pid, signal.SIGTERM)
        self.read_until(b"0000:7c06 ended by signal SIGTERM")
        self.read_until(b"  0000:7c06  ebfe000000000000")
        self.assertEqual(os.waitstatus_to_exitcode(self.wait_status()), -signal.SIGTERM)
        self.assertEqual(termios.tcgetattr(self.slave), self.before)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
