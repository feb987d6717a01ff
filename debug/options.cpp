#include "debug/options.h"

#include <getopt.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "run/command_line.h"

namespace tty86::debug {

namespace {

constexpr char help_text[] =
    "Boots a floppy image on tty86's emulated PC, as tty86 does, with the controls\n"
    "of a test runner and a debugger. Without options it behaves exactly like tty86.\n"
    "\n"
    "  -n, --max-steps N       end after N instructions (status 124)\n"
    "  -t, --max-seconds S     end after S seconds of host time (status 124)\n"
    "  -x, --exit-port PORT    an OUT to PORT ends the run with the byte as status\n"
    "  -s, --symbols FILE[@SEG]  labels from a NASM map or a 'label = address'\n"
    "                          list, at segment SEG (hex) when given; repeatable\n"
    "  -T, --trace FILE        one line per instruction, interrupt and service\n"
    "      --trace-services    trace only the interrupts and services\n"
    "      --trace-from ADDR   start the trace where CS:IP first reaches ADDR\n"
    "      --trace-count N     trace N instructions, then stop tracing\n"
    "      --screen-dump FILE  write the final screen to FILE: as text, or as a\n"
    "                          picture when FILE ends in .png\n"
    "  -d, --debug             stop at the start and take commands on the\n"
    "                          terminal; Ctrl+] breaks in; a failure stops too\n"
    "  -c, --commands FILE     take debugger commands from FILE first (for CI)\n"
    "      --int3-breaks       an INT 3 through the start-up vector is a breakpoint\n"
    "      --interpret         run no translated code: interpret every instruction\n"
    "      --virtual-clock[=K] a timer tick every K instructions (54925), not by\n"
    "                          the host clock; piped keys as if all typed ahead\n"
    "      --epoch SECONDS     the calendar time at the start (seconds since 1970\n"
    "                          UTC); under --virtual-clock SOURCE_DATE_EPOCH, or 0\n"
    "  -h, --help              print this help and exit\n"
    "  -V, --version           print the version and exit\n"
    "\n"
    "ADDR is SEG:OFF, a register, a label (+N) or a linear address, in hex. Every\n"
    "failure line is followed on standard error by the registers, the last 32\n"
    "instructions and transfers of control, and the bytes at CS:IP. Exit status:\n"
    "0, the guest's stop or quit; 1, a failure; 2, a commands line that cannot be\n"
    "read; 3, a failed expect or wait; 5, a breakpoint after the commands; 124, a\n"
    "limit.\n"
    "\n"
    "The manual: man tty86-debug (docs/tty86-debug.1 in the source tree).\n";

enum LongOnly {
  trace_services = 256,
  trace_from,
  trace_count,
  virtual_clock,
  epoch,
  screen_dump,
  int3_breaks,
  interpret
};

// The nominal pace of the virtual clock: a million instructions per second, 18.2 ticks.
constexpr uint32_t default_tick_steps = 54925;

const option long_options[] = {
    {"max-steps", required_argument, nullptr, 'n'},
    {"max-seconds", required_argument, nullptr, 't'},
    {"exit-port", required_argument, nullptr, 'x'},
    {"symbols", required_argument, nullptr, 's'},
    {"trace", required_argument, nullptr, 'T'},
    {"trace-services", no_argument, nullptr, trace_services},
    {"trace-from", required_argument, nullptr, trace_from},
    {"trace-count", required_argument, nullptr, trace_count},
    {"virtual-clock", optional_argument, nullptr, virtual_clock},
    {"epoch", required_argument, nullptr, epoch},
    {"screen-dump", required_argument, nullptr, screen_dump},
    {"debug", no_argument, nullptr, 'd'},
    {"int3-breaks", no_argument, nullptr, int3_breaks},
    {"interpret", no_argument, nullptr, interpret},
    {"commands", required_argument, nullptr, 'c'},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
};

bool parse_count(const char* text, uint64_t& out) {
  char* end = nullptr;
  errno = 0;
  unsigned long long v = std::strtoull(text, &end, 0);
  if (errno != 0 || end == text || *end != '\0' || text[0] == '-') return false;
  out = v;
  return true;
}

}  // namespace

Parsed parse_options(int argc, char** argv) {
  Parsed p;
  const char* name = argc > 0 ? argv[0] : "tty86-debug";
  std::string usage = std::string("usage: ") + name + " [options] fdimage\n";
  auto bad = [&](const std::string& what) {
    p.err = std::string(name) + ": " + what + "\n" + usage;
    p.status = 1;
    return p;
  };
  optind = 1;
  for (;;) {
    int c = getopt_long(argc, argv, "n:t:x:s:T:dc:hV", long_options, nullptr);
    if (c == -1) break;
    uint64_t n = 0;
    switch (c) {
      case 'n':
        if (!parse_count(optarg, n) || n == 0)
          return bad("invalid --max-steps: " + std::string(optarg));
        p.options.max_steps = n;
        break;
      case 't': {
        char* end = nullptr;
        double s = std::strtod(optarg, &end);
        if (end == optarg || *end != '\0' || !(s > 0) || !std::isfinite(s))
          return bad("invalid --max-seconds: " + std::string(optarg));
        p.options.max_seconds = s;
        break;
      }
      case 'x':
        if (!parse_count(optarg, n) || n > 0xFFFF)
          return bad("invalid --exit-port: " + std::string(optarg));
        p.options.exit_port = static_cast<int>(n);
        break;
      case 's': p.options.symbol_files.emplace_back(optarg); break;
      case 'T': p.options.trace_file = optarg; break;
      case trace_services: p.options.trace_services = true; break;
      case trace_from: p.options.trace_from = optarg; break;
      case trace_count:
        if (!parse_count(optarg, n) || n == 0)
          return bad("invalid --trace-count: " + std::string(optarg));
        p.options.trace_count = n;
        break;
      case virtual_clock:
        if (optarg == nullptr) {
          n = default_tick_steps;
        } else if (!parse_count(optarg, n) || n == 0 || n > (1u << 30)) {
          return bad("invalid --virtual-clock: " + std::string(optarg));
        }
        p.options.virtual_clock = static_cast<uint32_t>(n);
        break;
      case epoch: {
        char* end = nullptr;
        errno = 0;
        long long e = std::strtoll(optarg, &end, 10);
        if (errno != 0 || end == optarg || *end != '\0')
          return bad("invalid --epoch: " + std::string(optarg));
        p.options.epoch = e;
        p.options.epoch_given = true;
        break;
      }
      case screen_dump: p.options.screen_dump = optarg; break;
      case 'd': p.options.debug = true; break;
      case int3_breaks: p.options.int3_breaks = true; break;
      case interpret: p.options.interpret = true; break;
      case 'c': p.options.commands_file = optarg; break;
      case 'h': p.out = usage + help_text; return p;
      case 'V': p.out = std::string("tty86-debug ") + tty86_version() + "\n"; return p;
      default:  // getopt_long has named the option
        p.err = usage;
        p.status = 1;
        return p;
    }
  }
  if (argc - optind != 1) {
    p.err = usage;
    p.status = 1;
    return p;
  }
  p.options.image = argv[optind];
  // Reproducible builds' fixed time, for runs that are to be reproducible too.
  const char* source_date = std::getenv("SOURCE_DATE_EPOCH");
  if (p.options.virtual_clock != 0 && !p.options.epoch_given) {
    p.options.epoch_given = true;
    p.options.epoch = source_date != nullptr ? std::strtoll(source_date, nullptr, 10) : 0;
  }
  p.run = true;
  return p;
}

}  // namespace tty86::debug
