// The host console when standard input is a terminal: one byte per key press, no echo, no
// line editing, output bytes as they are, and the terminal's own settings put back on every
// way out of the program.
#pragma once

namespace tty86 {

// When standard input is a terminal, saves its settings and switches it to key-at-a-time
// input with output post-processing off. Ctrl+C and Ctrl+Z become plain key codes (03h,
// 1Ah); the quit character (Ctrl+\) still raises SIGQUIT. Installs the handlers that put the
// settings back: SIGTERM, SIGHUP and SIGINT then end the program by the same signal, and
// SIGQUIT ends it at once with exit status 128 + SIGQUIT and no core dump. With any other
// standard input no terminal call is made.
void take_console();

// Whether standard input is a terminal that take_console() switched to key mode.
bool console_is_terminal();

// The terminal's erase character (the byte its Backspace key sends), or -1 when it has none.
int console_erase_char();

// Puts the saved terminal settings back; does nothing when none were changed. Safe to call
// more than once and from a signal handler.
void restore_console();

}  // namespace tty86
