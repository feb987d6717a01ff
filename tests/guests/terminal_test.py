#!/usr/bin/env python3
"""tty86 on a terminal: keys arrive one at a time without echo, output bytes go out as they
are, and the terminal's settings are back as they were however the program ends.

Usage: terminal_test.py TTY86_BINARY GUEST_DIR
"""
import fcntl
import locale
import os
import resource
import select
import signal
import sys
import termios
import time
import unittest

BINARY, GUESTS = sys.argv[1], sys.argv[2]
IMAGE = os.path.join(GUESTS, "console.img")
WAIT = 10.0  # seconds before a test gives up waiting for the program


class Console:
    """tty86 started on a fresh pseudo-terminal as a shell starts a job: in a process group of
    its own, in the foreground of the terminal's session, whose leader (a stand-in for the
    shell) waits for it and then ends as it ended. A stop from outside therefore really stops
    it, as it does under a shell; `ignored` are signals ignored at start, as under nohup."""

    def __init__(self, args=(IMAGE,), ignored=(), charset="C", typed_ahead=b""):
        """charset: the locale's character set, C (bytes as they are) or C.UTF-8 (glyphs).
        typed_ahead: keys typed before tty86 starts, under the terminal's own settings."""
        self.master, self.slave = os.openpty()
        if typed_ahead:
            os.write(self.master, typed_ahead)
        self.before = termios.tcgetattr(self.slave)
        self.output = b""
        report_r, report_w = os.pipe()
        self.shell = os.fork()
        if self.shell == 0:
            try:
                os.close(report_r)
                os.setsid()
                fcntl.ioctl(self.slave, termios.TIOCSCTTY, 0)
                resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
                job = os.fork()
                if job == 0:
                    os.setpgid(0, 0)
                    signal.signal(signal.SIGTTOU, signal.SIG_IGN)
                    os.tcsetpgrp(self.slave, os.getpid())
                    # As a shell leaves them: Python itself ignores SIGPIPE and SIGXFSZ.
                    for sig in (signal.SIGTTOU, signal.SIGPIPE, signal.SIGXFSZ):
                        signal.signal(sig, signal.SIG_DFL)
                    for sig in ignored:
                        signal.signal(sig, signal.SIG_IGN)
                    for fd in (0, 1, 2):
                        os.dup2(self.slave, fd)
                    env = dict(os.environ, LC_ALL=charset)
                    os.execve(BINARY, [BINARY, *args], env)
                os.write(report_w, str(job).encode())
                os.close(report_w)
                _, status = os.waitpid(job, 0)
                if os.WIFSIGNALED(status):
                    signal.signal(os.WTERMSIG(status), signal.SIG_DFL)
                    os.kill(os.getpid(), os.WTERMSIG(status))
                os._exit(os.WEXITSTATUS(status))
            finally:
                os._exit(127)
        os.close(report_w)
        self.pid = int(os.read(report_r, 32))
        os.close(report_r)
        self.status = None

    def state(self):
        """The process state letter of tty86: R, S, T (stopped), ..."""
        with open(f"/proc/{self.pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0]

    def wait_for_state(self, letter):
        deadline = time.monotonic() + WAIT
        while time.monotonic() < deadline:
            if self.state() == letter:
                return True
            time.sleep(0.01)
        return False

    def running(self):
        return os.waitpid(self.shell, os.WNOHANG) == (0, 0)

    def settings(self):
        return termios.tcgetattr(self.slave)

    def wait_for_key_mode(self):
        deadline = time.monotonic() + WAIT
        while time.monotonic() < deadline:
            if not self.settings()[3] & termios.ECHO:
                return True
            time.sleep(0.01)
        return False

    def type(self, data):
        os.write(self.master, data)

    def read_until(self, text):
        deadline = time.monotonic() + WAIT
        while text not in self.output and time.monotonic() < deadline:
            ready, _, _ = select.select([self.master], [], [], 0.05)
            if ready:
                try:
                    self.output += os.read(self.master, 4096)
                except OSError:
                    break
        return self.output

    def wait(self):
        deadline = time.monotonic() + WAIT
        while time.monotonic() < deadline:
            pid, status = os.waitpid(self.shell, os.WNOHANG)
            if pid:
                self.status = status
                self.drain()
                return status
            time.sleep(0.01)
        self.kill()
        raise AssertionError("tty86 did not end")

    def drain(self):
        while True:
            ready, _, _ = select.select([self.master], [], [], 0.05)
            if not ready:
                return
            try:
                data = os.read(self.master, 4096)
            except OSError:
                return
            if not data:
                return
            self.output += data

    def kill(self):
        """Ends tty86 at once, without any way out of its own."""
        os.kill(self.pid, signal.SIGKILL)
        _, self.status = os.waitpid(self.shell, 0)

    def close(self):
        if self.status is None:
            self.kill()
        os.close(self.master)
        os.close(self.slave)


class TerminalMode(unittest.TestCase):
    def setUp(self):
        self.console = self.start()

    def start(self, ignored=()):
        console = Console(ignored=ignored)
        self.addCleanup(console.close)
        self.assertTrue(console.wait_for_key_mode(), "echo was never turned off")
        return console

    def assert_restored(self):
        self.assertEqual(self.console.settings(), self.console.before)

    def test_key_mode_has_no_echo_no_line_buffering_and_no_output_processing(self):
        _, oflag, _, lflag, _, _, cc = self.console.settings()
        self.assertFalse(lflag & termios.ICANON)
        self.assertFalse(oflag & termios.OPOST)
        self.assertTrue(lflag & termios.ISIG, "the quit character must still work")
        self.assertEqual(cc[termios.VQUIT], self.console.before[6][termios.VQUIT])

    def test_key_reaches_the_guest_without_enter_and_without_echo(self):
        self.console.type(b"x")
        # No echo of the x before the guest's own output, and the guest's line feed
        # reaches the terminal as a bare 0Ah.
        self.assertEqual(self.console.read_until(b"[x]\n"), b"[x]\n")
        self.console.type(b"\r")
        self.assertEqual(self.console.read_until(b"[\r]\n"), b"[x]\n[\r]\n")

    def test_ctrl_c_and_ctrl_z_reach_the_guest_as_codes(self):
        # The guest echoes each code, which comes back as '?': a control byte never reaches
        # the terminal as it is.
        self.console.type(b"\x03")
        self.console.read_until(b"[?]\n")
        self.console.type(b"\x1a")
        self.assertEqual(self.console.read_until(b"[?]\n[?]\n"), b"[?]\n[?]\n")
        self.assertTrue(self.console.running())

    def test_settings_are_back_after_a_normal_end(self):
        self.console.type(b"q")
        status = self.console.wait()
        self.assertTrue(os.WIFEXITED(status) and os.WEXITSTATUS(status) == 0, status)
        self.assert_restored()

    def test_settings_are_back_before_a_failure_line(self):
        self.console.type(b"f")
        status = self.console.wait()
        self.assertTrue(os.WIFEXITED(status) and os.WEXITSTATUS(status) == 1, status)
        # Printed after the restore: the terminal turns its line feed into CR LF again.
        self.assertIn(b"int 18,88 not implemented\r\n", self.console.output)
        self.assert_restored()

    def test_ctrl_backslash_ends_a_guest_that_never_ends(self):
        self.console.type(b"l")
        self.console.read_until(b"[l]\n")
        self.console.type(b"\x1c")
        status = self.console.wait()
        self.assertTrue(os.WIFEXITED(status), "ended by the quit handler, not the signal")
        self.assertEqual(os.WEXITSTATUS(status), 128 + signal.SIGQUIT)
        self.assertFalse(os.WCOREDUMP(status))
        self.assert_restored()

    def test_settings_are_back_after_every_signal_that_ends_the_program(self):
        # tty86 holds a lock on its image: end the one of setUp before starting others on it.
        self.console.kill()
        for sig in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT, signal.SIGPIPE,
                    signal.SIGXFSZ, signal.SIGUSR1, signal.SIGUSR2, signal.SIGALRM,
                    signal.SIGVTALRM, signal.SIGPROF, signal.SIGSEGV, signal.SIGBUS,
                    signal.SIGFPE, signal.SIGILL, signal.SIGABRT):
            with self.subTest(signal=sig.name):
                console = self.start()
                console.type(b"l")
                console.read_until(b"[l]\n")
                os.kill(console.pid, sig)
                status = console.wait()
                self.assertTrue(os.WIFSIGNALED(status) and os.WTERMSIG(status) == sig, status)
                self.assertEqual(console.settings(), console.before)

    def test_stop_from_outside_gives_the_terminal_back_until_it_goes_on(self):
        self.console.type(b"x")
        self.console.read_until(b"[x]\n")
        os.kill(self.console.pid, signal.SIGTSTP)
        self.assertTrue(self.console.wait_for_state("T"), "not stopped")
        self.assert_restored()
        os.kill(self.console.pid, signal.SIGCONT)
        self.assertTrue(self.console.wait_for_key_mode(), "key mode not taken again")
        # Key mode for real: no echo, no Enter needed, and Enter reaches the guest as CR.
        self.console.type(b"\r")
        self.assertEqual(self.console.read_until(b"[\r]\n"), b"[x]\n[\r]\n")
        self.console.type(b"q")
        status = self.console.wait()
        self.assertTrue(os.WIFEXITED(status) and os.WEXITSTATUS(status) == 0, status)
        self.assert_restored()

    def test_stop_that_it_cannot_see_is_followed_by_key_mode_again(self):
        os.kill(self.console.pid, signal.SIGSTOP)
        self.assertTrue(self.console.wait_for_state("T"), "not stopped")
        # What a shell does when it takes the terminal back from a stopped job.
        termios.tcsetattr(self.console.slave, termios.TCSANOW, self.console.before)
        os.kill(self.console.pid, signal.SIGCONT)
        self.assertTrue(self.console.wait_for_key_mode(), "key mode not taken again")
        self.console.type(b"y")
        self.assertEqual(self.console.read_until(b"[y]\n"), b"[y]\n")

    def test_signals_ignored_at_start_stay_ignored_and_a_window_change_is_nothing(self):
        self.console.kill()
        console = self.start(ignored=(signal.SIGHUP, signal.SIGTERM))
        for sig in (signal.SIGHUP, signal.SIGTERM, signal.SIGWINCH):
            os.kill(console.pid, sig)
        # Signals sent before the key are taken before it: had one ended the run, no key
        # would come back.
        console.type(b"x")
        self.assertEqual(console.read_until(b"[x]\n"), b"[x]\n")
        console.type(b"q")
        status = console.wait()
        self.assertTrue(os.WIFEXITED(status) and os.WEXITSTATUS(status) == 0, status)
        self.assertEqual(console.settings(), console.before)


class AnswersAtOnce(unittest.TestCase):
    def test_help_leaves_the_terminal_as_it_is(self):
        console = Console(("--help",))
        self.addCleanup(console.close)
        status = console.wait()
        self.assertTrue(os.WIFEXITED(status) and os.WEXITSTATUS(status) == 0, status)
        # Output post-processing still on: every line feed reached the terminal as CR LF.
        self.assertIn(b"usage: ", console.output)
        self.assertEqual(console.output.count(b"\n"), console.output.count(b"\r\n"))
        self.assertEqual(console.settings(), console.before)


class TypedAhead(unittest.TestCase):
    def test_enter_typed_before_key_mode_is_enter(self):
        # The terminal's own settings turn the CR of Enter into LF (ICRNL) while tty86 starts.
        console = Console(typed_ahead=b"a\r")
        self.addCleanup(console.close)
        self.assertIn(b"[a]\n[\r]\n", console.read_until(b"[\r]\n"))
        console.type(b"\n")  # Ctrl+J typed in key mode stays LF
        self.assertIn(b"[\r]\n[\n]\n", console.read_until(b"[\n]\n"))
        console.type(b"q")
        status = console.wait()
        self.assertTrue(os.WIFEXITED(status) and os.WEXITSTATUS(status) == 0, status)


def has_utf8_locale():
    try:
        locale.setlocale(locale.LC_CTYPE, "C.UTF-8")
    except locale.Error:
        return False
    locale.setlocale(locale.LC_CTYPE, "C")
    return True


# The PC's glyphs of the bytes 00h-1Fh; 20h-7Eh are ASCII, 7Fh is the house, 80h-FFh as
# Python's cp437 has them.
LOW_GLYPHS = " ☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼"


def on_utf8_terminal(byte):
    """What a UTF-8 terminal is sent for one teletype byte: the four the teletype acts on as
    they are, every other its CP437 glyph."""
    if byte in (0x07, 0x08, 0x0A, 0x0D):
        return bytes([byte])
    if byte < 0x20:
        return LOW_GLYPHS[byte].encode()
    if byte == 0x7F:
        return "⌂".encode()
    return bytes([byte]).decode("cp437").encode()


@unittest.skipUnless(has_utf8_locale(), "no C.UTF-8 locale")
class PcKeyboard(unittest.TestCase):
    """Each key typed on the terminal reaches the guest as the PC's ASCII and scan code, which
    the guest prints as two bytes, shown as their glyphs."""

    KEYS = [
        ("letter", b"a", 0x1E61),
        ("Enter", b"\r", 0x1C0D),
        ("Backspace, the erase character", b"\x7f", 0x0E08),
        ("Up", b"\x1b[A", 0x4800),
        ("Up in application mode", b"\x1bOA", 0x4800),
        ("Ctrl+Up", b"\x1b[1;5A", 0x8D00),
        ("Home", b"\x1b[H", 0x4700),
        ("Delete", b"\x1b[3~", 0x5300),
        ("Page Down", b"\x1b[6~", 0x5100),
        ("F1", b"\x1bOP", 0x3B00),
        ("Shift+F5", b"\x1b[15;2~", 0x5800),
        ("F12", b"\x1b[24~", 0x8600),
        ("Alt+x", b"\x1bx", 0x2D00),
        ("e acute in UTF-8", "é".encode(), 0x0082),
        ("lone Esc", b"\x1b", 0x011B),
        # 4,002 bytes of one sequence, far longer than any key: dropped whole.
        ("a after a sequence too long for a key", b"\x1b[" + b"1;" * 2000 + b"Aa", 0x1E61),
        ("Esc pressed twice, apart", b"\x1b", 0x011B),
    ]

    def test_terminal_keys_become_pc_keys(self):
        console = Console((os.path.join(GUESTS, "keys.img"),), charset="C.UTF-8")
        self.addCleanup(console.close)
        self.assertTrue(console.wait_for_key_mode())
        got = b""
        for name, typed, word in self.KEYS:
            with self.subTest(key=name):
                console.type(typed)
                want = got + on_utf8_terminal(word & 0xFF) + on_utf8_terminal(word >> 8)
                got = console.read_until(want)[: len(want)]
                self.assertEqual(got, want)
        console.type(b".q")
        console.wait()


@unittest.skipUnless(has_utf8_locale(), "no C.UTF-8 locale")
class Cp437Glyphs(unittest.TestCase):
    LINE = "A☺○←⌂Ç░∙\u00a0".encode() + b"\x07\x08\r\n"
    # ESC, the other controls the teletype does not act on, DEL and the C1 controls never reach
    # a terminal as they are: they could set its title or switch its screen.
    ASCII = b"A?????\xb0\xf9\xff\x07\x08\r\n"

    def start(self, charset):
        console = Console((os.path.join(GUESTS, "glyphs.img"),), charset=charset)
        self.addCleanup(console.close)
        self.assertTrue(console.wait_for_key_mode())
        return console

    def test_a_utf8_terminal_shows_the_glyphs(self):
        console = self.start("C.UTF-8")
        self.assertEqual(console.read_until(self.LINE), self.LINE)
        console.type(b"q")
        console.wait()
        self.assertEqual(console.output, self.LINE)

    def test_a_terminal_of_another_charset_gets_the_bytes_but_no_control(self):
        console = self.start("C")
        self.assertEqual(console.read_until(self.ASCII), self.ASCII)
        console.type(b"q")
        console.wait()
        self.assertEqual(console.output, self.ASCII)

    def test_a_failure_line_starts_on_a_line_of_its_own(self):
        console = self.start("C.UTF-8")
        console.read_until(self.LINE)
        console.type(b"f")
        status = console.wait()
        self.assertTrue(os.WIFEXITED(status) and os.WEXITSTATUS(status) == 1, status)
        self.assertEqual(
            console.output, self.LINE + b"x\r\n0000:7c1c int 18,88 not implemented\r\n")


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], "-v"])
