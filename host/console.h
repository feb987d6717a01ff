// The host console when standard input is a terminal: one byte per key press, no echo, no
// line editing, output bytes as they are, and the terminal's own settings put back on every
// way out of the program.
//
// Every way out goes through leave_console(): the normal end, a failure line, an output error,
// and every fatal signal that can be caught. It first runs the way-out actions that other
// parts of the host added (the pending teletype bytes are written out, a screen is left), then
// puts the terminal's settings back. A stop from outside (SIGTSTP) runs the same actions and
// the restore, and the program goes on in key mode after SIGCONT.
#pragma once

#include <cstddef>

namespace tty86 {

// An action for every way out. `leave` runs before the terminal's settings come back, with
// the signal that ends or stops the program (0 for an end by exit); `resume`, when not null,
// runs after SIGCONT once the terminal is in key mode again, for an action that left on
// SIGTSTP. Both may run inside a signal handler, at any moment of the run: they must use only
// async-signal-safe calls (write(2), no allocation, no stdio, no locks) and must not count on
// what they touch being half-way through a change, unless that change was made inside
// hold_way_out().
struct WayOut {
  void (*leave)(void* context, int signal);
  void (*resume)(void* context);
  void* context;
};

// Adds an action; the actions run in the order they were added. Returns false when the few
// places (8) are taken.
bool add_way_out(WayOut action);
// Takes back every action added with `context`.
void remove_way_out(void* context);

// When standard input is a terminal, saves its settings and switches it to key-at-a-time
// input with output post-processing off. Ctrl+C and Ctrl+Z become plain key codes (03h,
// 1Ah); the quit character (Ctrl+\) still raises SIGQUIT. In every case installs the signal
// handlers of the way out, over every signal that was not ignored at start (a signal the
// caller ignored, as under nohup, stays ignored):
// - SIGQUIT ends the program at once with exit status 128 + SIGQUIT and no core dump;
// - HUP, INT, TERM, PIPE, XFSZ, USR1, USR2, ALRM, VTALRM, PROF, XCPU, POLL, SYS, TRAP and the
//   faults SEGV, BUS, FPE, ILL, ABRT end it by the same signal, with its default action,
//   after the way out; PIPE and XFSZ that the program's own write raised are let pass, so
//   that the write's error (EPIPE, EFBIG) comes back to it;
// - TSTP stops it after the way-out actions and the restore; CONT takes key mode again.
// A second fatal signal during a way out ends the program at once, with the terminal put back.
void take_console();

// Whether standard input is a terminal that take_console() switched to key mode.
bool console_is_terminal();

// The terminal's erase character (the byte its Backspace key sends), or -1 when it has none.
int console_erase_char();

// How many bytes waited on the terminal's input when take_console() switched it: keys typed
// ahead under the user's own settings, which turned the CR of Enter into LF (ICRNL). 0 when
// none waited or the settings kept CR.
size_t console_typed_with_enter_as_lf();

// The one way out: runs each way-out action not yet run, then puts the saved terminal settings
// back (nothing when none were changed). Safe to call more than once and from a signal handler.
// `signal` is the signal that ends the program, 0 for an end by exit.
void leave_console(int signal = 0);

// Defers a fatal or stop signal while the caller changes what a way-out action uses: one that
// comes meanwhile is kept, and a blocking call that it interrupts returns EINTR. Not nested.
void hold_way_out();
// Whether a signal came since hold_way_out().
bool way_out_pending();
// Ends the hold; a signal kept meanwhile takes effect now (the program ends or stops here).
void release_way_out();

// Notes from now on every change of the terminal's size (SIGWINCH); take_resize() tells
// whether one came since it was last asked. A wait for input ends early when one comes.
void watch_terminal_size();
bool take_resize();

}  // namespace tty86
