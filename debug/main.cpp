// tty86-debug [options] fdimage: tty86's machine with the controls of a test runner and a
// debugger.
#include <strings.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "debug/debug_host.h"
#include "debug/options.h"
#include "debug/session.h"
#include "jit/jit.h"
#include "run/run_loop.h"

int main(int argc, char** argv) {
  using namespace tty86::debug;
  // Before the symbol and trace files are opened, so that none of them takes the place of a
  // closed standard descriptor.
  tty86::open_standard_descriptors();
  Parsed parsed = parse_options(argc, argv);
  std::fputs(parsed.out.c_str(), stdout);
  std::fputs(parsed.err.c_str(), stderr);
  if (!parsed.run) return parsed.status;

  Session session(parsed.options);
  const Options& o = session.options;
  for (const std::string& file_at_segment : o.symbol_files) {
    std::string error = load_symbols(session.symbols, file_at_segment);
    if (!error.empty()) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return 1;
    }
  }
  if (!o.trace_from.empty()) {
    session.trace_from = parse_address(session.symbols, o.trace_from);
    if (!session.trace_from) {
      std::fprintf(stderr, "invalid --trace-from: %s\n", o.trace_from.c_str());
      return 1;
    }
  }
  if (!o.trace_file.empty()) {
    session.trace = std::fopen(o.trace_file.c_str(), "w");
    if (session.trace == nullptr) {
      std::fprintf(stderr, "can not write: %s: %s\n", o.trace_file.c_str(), std::strerror(errno));
      return 1;
    }
  }

  Debugger debugger;
  // --int3-breaks alone needs the debugger too: its stop, with nobody to take it, ends the run.
  if (o.debug || !o.commands_file.empty() || o.int3_breaks) {
    session.debugger = &debugger;
    std::string error = start_debugger(session);
    if (!error.empty()) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return 1;
    }
  }

  if (!o.screen_dump.empty()) {
    const std::string& name = o.screen_dump;
    session.screen_dump_png =
        name.size() >= 4 && strcasecmp(name.c_str() + name.size() - 4, ".png") == 0;
    session.screen_dump = std::fopen(name.c_str(), "wb");
    if (session.screen_dump == nullptr) {
      std::fprintf(stderr, "can not write: %s: %s\n", o.screen_dump.c_str(), std::strerror(errno));
      return 1;
    }
  }

  DebugHost host(session);
  session.machine = &tty86::boot_machine(host, o.image.c_str());
  // The translated code tty86 runs, where nothing watches each step (see run_session()).
  // Where the host allows no code buffer that is never writable and executable at once, it is
  // said once, and everything is interpreted.
  const char* why_not = nullptr;
  std::unique_ptr<tty86::Translations, void (*)(tty86::Translations*)> translations(
      o.interpret ? nullptr : tty86::create_translations(*session.machine, &why_not),
      tty86::destroy_translations);
  if (why_not != nullptr) {
    std::fprintf(stderr, "tty86-debug: no translated code (%s): every instruction is interpreted\n",
                 why_not);
  }
  session.machine->translations = translations.get();
  dump_on_fatal_signals(session);
  int status = run_session(session);
  session.machine->translations = nullptr;
  if (session.debugger != nullptr) stop_debugger(session);
  return status;
}
