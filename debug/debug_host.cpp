#include "debug/debug_host.h"

#include <signal.h>
#include <string.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <initializer_list>

#include "host/console.h"

namespace tty86::debug {

DebugHost::DebugHost(Session& s) : session(s) {}

void DebugHost::fail(const char* line) { fail_with_dump(session, line, 1); }

Session& session_of(Machine& m) { return static_cast<DebugHost*>(m.host)->session; }

void fail_with_dump(Session& s, const char* line, int status) {
  // The line and the dump are for the user's terminal as it was, not the guest's raw one,
  // after the guest's own output.
  leave_console();
  std::fputs(line, stderr);
  if (s.machine != nullptr) dump_state(s, stderr);
  std::exit(finish(s, status));
}

namespace {

// A signal handler has no argument to carry the session: this is the one it dumps.
Session* signalled_session = nullptr;
struct sigaction previous[NSIG];

void dump_and_end(int sig) {
  leave_console(sig);
  Session& s = *signalled_session;
  if (s.machine != nullptr) {
    std::fprintf(stderr, "%04x:%04x ended by signal %s\n", s.machine->seg[CS].selector,
                 s.machine->ip, sigabbrev_np(sig));
    dump_state(s, stderr);
  }
  if (s.trace != nullptr) std::fflush(s.trace);
  std::fflush(stderr);
  // Then as the program would have ended without the dump.
  sigaction(sig, &previous[sig], nullptr);
  if (previous[sig].sa_handler != SIG_DFL && previous[sig].sa_handler != SIG_IGN) {
    previous[sig].sa_handler(sig);
  }
  signal(sig, SIG_DFL);
  raise(sig);
}

}  // namespace

void dump_on_fatal_signals(Session& s) {
  signalled_session = &s;
  for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) {
    struct sigaction action {};
    action.sa_handler = dump_and_end;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND | SA_NODEFER;
    sigaction(sig, &action, &previous[sig]);
  }
}

}  // namespace tty86::debug
