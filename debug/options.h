// The command line of tty86-debug: GNU-style options, then the image.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tty86::debug {

struct Options {
  std::string image;
  int exit_port = -1;                     // -1: none
  uint64_t max_steps = 0;                 // 0: no limit
  double max_seconds = 0;                 // 0: no limit
  std::vector<std::string> symbol_files;  // each FILE or FILE@SEG
  std::string trace_file;                 // empty: no trace
  bool trace_services = false;            // only the interrupt and service lines
  std::string trace_from;                 // an address; empty: from the first instruction
  uint32_t virtual_clock = 0;             // instructions per timer tick; 0: the host clock
  bool epoch_given = false;               // --epoch, or SOURCE_DATE_EPOCH under --virtual-clock
  int64_t epoch = 0;          // the calendar time at the start, seconds since 1970 (UTC)
  std::string screen_dump;    // where the final text screen goes; empty: nowhere
  bool debug = false;         // the debugger on the terminal
  std::string commands_file;  // debugger commands to take first
  uint64_t trace_count = 0;   // instruction lines in the window; 0: no end
  bool interpret = false;     // no translated code: every instruction interpreted
  bool int3_breaks = false;   // an INT 3 through the start-up vector is a breakpoint
};

// What parse_options() found: run with the options, or end at once with `status` after
// printing `out` (help, version) to standard output and `err` to standard error.
struct Parsed {
  Options options;
  bool run = false;
  int status = 0;
  std::string out, err;
};

Parsed parse_options(int argc, char** argv);

}  // namespace tty86::debug
