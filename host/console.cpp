#include "host/console.h"

#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>

namespace tty86 {

namespace {

constexpr int max_way_outs = 8;

// What the signal handlers need: they reach it here and only here, since a handler is given
// nothing but the signal.
struct ConsoleState {
  termios saved;                    // the user's settings
  termios keys;                     // key mode
  volatile sig_atomic_t taken = 0;  // the terminal was switched to key mode
  WayOut actions[max_way_outs];
  volatile sig_atomic_t action_count = 0;
  volatile sig_atomic_t actions_run = 0;  // since the start or the last resume
  volatile sig_atomic_t leaving = 0;      // the way out for good has begun
  volatile sig_atomic_t held = 0;
  volatile sig_atomic_t kept_signal = 0;  // came while held
  volatile sig_atomic_t resized = 0;      // the terminal's size changed (SIGWINCH)
};

ConsoleState console;
// The bytes that waited on the terminal when it was switched to key mode.
size_t typed_under_crnl = 0;

// The signals that end the program after the way out, and those among them that a fault of
// the program itself raises: these are taken at once, never kept for later.
constexpr int ending_signals[] = {SIGHUP,  SIGINT,    SIGTERM, SIGPIPE, SIGXFSZ, SIGUSR1, SIGUSR2,
                                  SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGPOLL, SIGSYS,  SIGTRAP,
                                  SIGSEGV, SIGBUS,    SIGFPE,  SIGILL,  SIGABRT};

bool is_fault(int sig) {
  return sig == SIGSEGV || sig == SIGBUS || sig == SIGFPE || sig == SIGILL || sig == SIGABRT;
}

void put_terminal_back() {
  if (console.taken) tcsetattr(STDIN_FILENO, TCSANOW, &console.saved);
}

void run_leave_actions(int sig) {
  if (console.actions_run) return;
  console.actions_run = 1;
  for (int i = 0; i < console.action_count; ++i) {
    const WayOut& a = console.actions[i];
    if (a.leave != nullptr) a.leave(a.context, sig);
  }
}

void unblock(int sig) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

// Ends the program by `sig` with its default action; the terminal has been put back.
[[noreturn]] void die_by(int sig) {
  signal(sig, SIG_DFL);
  unblock(sig);
  raise(sig);
  _exit(128 + sig);  // not reached: every signal of the list ends the program by default
}

void on_signal(int sig, siginfo_t* info, void*);

void install(int sig) {
  struct sigaction action {};
  action.sa_sigaction = on_signal;
  // No SA_RESTART: a blocking call that a kept signal interrupts returns, so that the code
  // that held the way out takes it. SA_NODEFER: a second signal reaches the handler at once.
  action.sa_flags = SA_SIGINFO | SA_NODEFER;
  sigemptyset(&action.sa_mask);
  sigaction(sig, &action, nullptr);
}

// A plain handler. No SA_RESTART: a wait that the signal interrupts returns, so that the
// program acts on it at once (a wait for a key draws a resized screen again).
void install_plain(int sig, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  sigaction(sig, &action, nullptr);
}

void install_unless_ignored(int sig) {
  struct sigaction old {};
  if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) return;
  install(sig);
}

void take_key_mode() {
  if (console.taken) tcsetattr(STDIN_FILENO, TCSANOW, &console.keys);
}

// SIGTSTP from outside: the way-out actions and the terminal as the user had it, a stop by the
// same signal, and after SIGCONT key mode and the actions' resume.
void stop_by(int sig) {
  run_leave_actions(sig);
  put_terminal_back();
  signal(sig, SIG_DFL);
  unblock(sig);
  raise(sig);  // stopped here until SIGCONT
  install(sig);
  take_key_mode();
  console.actions_run = 0;
  for (int i = 0; i < console.action_count; ++i) {
    const WayOut& a = console.actions[i];
    if (a.resume != nullptr) a.resume(a.context);
  }
}

void take_signal(int sig) {
  if (sig == SIGTSTP) return stop_by(sig);
  leave_console(sig);
  // The user's way out of a guest that never ends. Every sector written has already reached
  // the image, so ending at once loses nothing; _exit leaves no core dump behind.
  if (sig == SIGQUIT) _exit(128 + SIGQUIT);
  die_by(sig);
}

void on_signal(int sig, siginfo_t* info, void*) {
  int saved_errno = errno;
  // The program's own write to a pipe without reader or past the file size limit: the write
  // fails with EPIPE or EFBIG, and the code that made it handles that.
  bool own_write = (sig == SIGPIPE || sig == SIGXFSZ) && info != nullptr &&
                   info->si_code == SI_USER && info->si_pid == getpid();
  if (own_write || (sig == SIGTSTP && console.leaving)) {
    errno = saved_errno;
    return;
  }
  if (console.leaving) {
    // A way out is under way and something stopped it, or a second signal came: at once.
    put_terminal_back();
    die_by(sig);
  }
  if (console.held && !is_fault(sig)) {
    console.kept_signal = sig;
    errno = saved_errno;
    return;
  }
  take_signal(sig);
  errno = saved_errno;
}

void note_resize(int) { console.resized = 1; }

// SIGCONT, after a stop that the program could not see (SIGSTOP): the shell has put its own
// settings back meanwhile.
void on_continue(int) {
  int saved_errno = errno;
  if (!console.leaving) take_key_mode();
  errno = saved_errno;
}

void leave_at_exit() { leave_console(0); }

}  // namespace

bool add_way_out(WayOut action) {
  if (console.action_count == max_way_outs) return false;
  console.actions[console.action_count] = action;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  console.action_count = console.action_count + 1;
  return true;
}

void remove_way_out(void* context) {
  int kept = 0;
  for (int i = 0; i < console.action_count; ++i) {
    if (console.actions[i].context != context) console.actions[kept++] = console.actions[i];
  }
  console.action_count = kept;
}

void take_console() {
  for (int sig : ending_signals) install_unless_ignored(sig);
  install_unless_ignored(SIGQUIT);
  install_unless_ignored(SIGTSTP);
  install_plain(SIGCONT, on_continue);
  std::atexit(leave_at_exit);
  if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &console.saved) != 0) return;

  termios keys = console.saved;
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
  console.keys = keys;
  console.taken = 1;
  if (tcsetattr(STDIN_FILENO, TCSANOW, &keys) != 0) console.taken = 0;
  // What was typed before the switch waits in the input as the user's settings made it.
  int waiting = 0;
  if (console.taken && (console.saved.c_iflag & ICRNL) != 0 &&
      ::ioctl(STDIN_FILENO, FIONREAD, &waiting) == 0 && waiting > 0) {
    typed_under_crnl = static_cast<size_t>(waiting);
  }
}

size_t console_typed_with_enter_as_lf() { return typed_under_crnl; }

bool console_is_terminal() { return console.taken != 0; }

int console_erase_char() {
  cc_t erase = console.saved.c_cc[VERASE];
  return console.taken && erase != _POSIX_VDISABLE ? erase : -1;
}

void leave_console(int signal) {
  int saved_errno = errno;
  if (!console.leaving) {
    console.leaving = 1;
    run_leave_actions(signal);
  }
  put_terminal_back();
  errno = saved_errno;
}

void hold_way_out() {
  console.held = 1;
  std::atomic_signal_fence(std::memory_order_seq_cst);
}

bool way_out_pending() { return console.kept_signal != 0; }

void release_way_out() {
  std::atomic_signal_fence(std::memory_order_seq_cst);
  console.held = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  int sig = console.kept_signal;
  if (sig == 0) return;
  console.kept_signal = 0;
  take_signal(sig);
}

void watch_terminal_size() { install_plain(SIGWINCH, note_resize); }

bool take_resize() {
  if (!console.resized) return false;
  console.resized = 0;
  return true;
}

}  // namespace tty86
