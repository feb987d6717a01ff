#!/usr/bin/env python3
"""tty86-debug on a terminal: with --debug the prompt takes commands and Ctrl+] breaks into
the debugger while the guest runs; its lines start in column 0 after the guest's output; a
screen the guest drew is left at a stop and drawn again after it; a failure stops at the
prompt; a fatal signal writes the state dump; the terminal's settings are back as they were
afterwards.

Usage: debugger_terminal_test.py TTY86_DEBUG_BINARY GUEST_DIR
"""
import fcntl
import os
import select
import shutil
import signal
import sys
import tempfile
import termios
import time
import unittest

BINARY, GUESTS = sys.argv[1], sys.argv[2]
WAIT = 10.0


class BreakIn(unittest.TestCase):
    def start(self, *options, guest="debug_spin.img"):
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
                image = os.path.join(GUESTS, guest)
                os.execv(BINARY, [BINARY, *options, image])
            finally:
                os._exit(127)
        self.slave = slave

    def scratch(self):
        directory = tempfile.mkdtemp(prefix="tty86-debug-")
        self.addCleanup(shutil.rmtree, directory)
        return directory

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

    def assert_lines_start_in_column_0(self, text):
        for at in range(len(text)):
            if text[at : at + 1] == b"\n":
                self.assertEqual(text[at - 1 : at], b"\r", text)

    def test_stop_reports_start_in_column_0_after_the_guests_output(self):
        self.start("--debug")
        self.read_until(b"(tty86-debug) ")
        self.assert_lines_start_in_column_0(self.output)
        os.write(self.master, b"continue\r")
        self.read_until(b"continue\r\nx")  # the guest's own output, after the echo
        time.sleep(0.2)
        self.output = b""
        os.write(self.master, b"\x1d")
        self.read_until(b"(tty86-debug) ")
        # The guest's "x" left the cursor mid-line: the report starts on a line of its own.
        self.assertTrue(self.output.startswith(b"\r\nstopped by the break-in chord\r\n"),
                        self.output)
        os.write(self.master, b"regs\r")
        self.read_until(b"[if]")
        self.read_until(b"(tty86-debug) ")
        self.assert_lines_start_in_column_0(self.output)
        os.write(self.master, b"quit\r")
        self.assertEqual(os.waitstatus_to_exitcode(self.wait_status()), 0)

    def test_a_drawn_screen_is_left_at_a_stop_and_drawn_again_after_it(self):
        self.start("--debug", guest="screen_direct.img")
        self.read_until(b"(tty86-debug) ")
        os.write(self.master, b"continue\r")
        self.read_until(b"\x1b[?1049h")  # the guest's screen, on the alternate screen
        self.read_until(b"Direct")
        time.sleep(0.2)
        self.output = b""
        os.write(self.master, b"\x1d")
        self.read_until(b"(tty86-debug) ")
        left = self.output.find(b"\x1b[?1049l")
        self.assertNotEqual(left, -1, self.output)
        self.assertLess(left, self.output.find(b"stopped by the break-in chord"))
        os.write(self.master, b"screen\r")
        self.read_until(b"Direct")
        self.read_until(b"(tty86-debug) ")
        self.output = b""
        os.write(self.master, b"continue\r")
        self.read_until(b"\x1b[?1049h")
        self.read_until(b"Direct")
        os.write(self.master, b"z")
        self.assertEqual(os.waitstatus_to_exitcode(self.wait_status()), 0)
        self.assertEqual(termios.tcgetattr(self.slave), self.before)

    def test_a_failure_under_debug_stops_at_the_prompt(self):
        self.start("--debug", guest="debug_bad.img")
        self.read_until(b"(tty86-debug) ")
        os.write(self.master, b"continue\r")
        self.read_until(b"0000:7c05 0f0102 not implemented\r\n")
        self.read_until(b"bytes at 0000:7c05: 0f 01 02")
        self.read_until(b"(tty86-debug) ")
        os.write(self.master, b"regs\r")
        self.read_until(b"ax=1234 bx=1234")
        os.write(self.master, b"step\r")
        self.read_until(b"the run has ended")
        os.write(self.master, b"quit\r")
        self.assertEqual(os.waitstatus_to_exitcode(self.wait_status()), 1)
        self.assertEqual(termios.tcgetattr(self.slave), self.before)

    def test_a_failed_expect_under_debug_stops_at_the_prompt(self):
        commands = os.path.join(self.scratch(), "check.cmd")
        with open(commands, "w") as f:
            f.write("expect ax 1234\nquit 9\n")
        self.start("--debug", "--commands", commands)
        self.read_until(b"check.cmd:1: expected ax 1234, found 0000\r\n")
        self.read_until(b"(tty86-debug) ")
        # The rest of the file is left out: the prompt takes the next command.
        os.write(self.master, b"regs\r")
        self.read_until(b"ax=0000")
        os.write(self.master, b"quit 4\r")
        self.assertEqual(os.waitstatus_to_exitcode(self.wait_status()), 4)

    def test_a_fatal_signal_writes_the_dump_and_ends_the_run_by_it(self):
        self.start()
        self.read_until(b"x")
        os.kill(self.pid, signal.SIGTERM)
        self.read_until(b"0000:7c06 ended by signal SIGTERM")
        self.read_until(b"  0000:7c06  ebfe000000000000")
        self.read_until(b"bytes at cs:ip:")
        dump = self.output[self.output.find(b"0000:7c06 ended") :]
        self.assert_lines_start_in_column_0(dump)
        self.assertEqual(os.waitstatus_to_exitcode(self.wait_status()), -signal.SIGTERM)
        self.assertEqual(termios.tcgetattr(self.slave), self.before)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
