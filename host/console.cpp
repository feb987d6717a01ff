#include "host/console.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <initializer_list>

namespace tty86 {

namespace {

termios saved;
volatile sig_atomic_t console_taken = 0;

// Guest writes go out as they are, so the terminal has to be right again before the program
// ends for any reason a user can cause.
void end_by_signal(int sig) {
  restore_console();
  // The signal is blocked while its handler runs: it arrives again, with its default action,
  // as soon as the handler returns.
  signal(sig, SIG_DFL);
  raise(sig);
}

// The user's way out of a guest that never ends. Every sector written has already reached the
// image, so ending at once loses nothing; _exit leaves no core dump behind.
void end_by_quit(int) {
  restore_console();
  _exit(128 + SIGQUIT);
}

void install(int sig, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  sigaction(sig, &action, nullptr);
}

}  // namespace

void take_console() {
  install(SIGQUIT, end_by_quit);
  for (int sig : {SIGTERM, SIGHUP, SIGINT}) install(sig, end_by_signal);
  if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &saved) != 0) return;

  termios keys = saved;
  keys.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  keys.c_oflag &= ~OPOST;
  keys.c_lflag &= ~(ECHO | ECHONL | ICANON | IEXTEN);
  // Signal characters stay on for the quit character alone.
  keys.c_lflag |= ISIG;
  keys.c_cc[VINTR] = _POSIX_VDISABLE;
  keys.c_cc[VSUSP] = _POSIX_VDISABLE;
#ifdef VDSUSP
  keys.c_cc[VDSUSP] = _POSIX_VDISABLE;
#endif
  keys.c_cc[VMIN] = 1;
  keys.c_cc[VTIME] = 0;
  console_taken = 1;
  if (tcsetattr(STDIN_FILENO, TCSANOW, &keys) != 0) {
    console_taken = 0;
    return;
  }
  std::atexit(restore_console);
}

bool console_is_terminal() { return console_taken != 0; }

int console_erase_char() {
  cc_t erase = saved.c_cc[VERASE];
  return console_taken && erase != _POSIX_VDISABLE ? erase : -1;
}

void restore_console() {
  if (console_taken) tcsetattr(STDIN_FILENO, TCSANOW, &saved);
}

}  // namespace tty86
