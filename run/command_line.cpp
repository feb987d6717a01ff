#include "run/command_line.h"

#include <getopt.h>

#include <cstring>
#include <string>

namespace tty86 {

namespace {

constexpr const char* help_text =
    "Boots the floppy image fdimage on an emulated IBM PC: an 8086 with the 80186\n"
    "additions, 1 MiB of memory and a native BIOS. The guest's teletype output goes\n"
    "to standard output and its keys come from standard input; the run ends with\n"
    "status 0 when the guest jumps to 0000:0000, and with status 1 after one line\n"
    "on standard error.\n"
    "\n"
    "  -h, --help     print this help and end\n"
    "  -V, --version  print the version and end\n"
    "\n"
    "On a terminal the keys are a PC keyboard's: Backspace, Enter, the cursor and\n"
    "function keys, Alt+letter. From a pipe or a file each byte is a key and a line\n"
    "feed is Enter. Ctrl+\\ ends tty86 at once.\n"
    "\n"
    "The manual: man tty86 (docs/tty86.1 in the source tree).\n";

const option long_options[] = {
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
};

void write_text(Host& host, const char* text) {
  for (const char* p = text; *p != '\0'; ++p) host.write_byte(static_cast<uint8_t>(*p));
}

}  // namespace

const char* tty86_version() { return TTY86_VERSION; }

// GNU-style options, as tty86-debug takes them: -h and -V, --help and --version or any
// abbreviation of them, "--" before an image whose name starts with '-'.
const char* image_argument(int argc, char** argv, Host& host) {
  const char* program = argc > 0 ? argv[0] : "tty86";
  optind = 0;  // a fresh scan, also when called again
  opterr = 0;  // the host says what is wrong
  for (;;) {
    int c = getopt_long(argc, argv, "hV", long_options, nullptr);
    if (c == -1) break;
    switch (c) {
      case 'h':
        write_text(host, "usage: ");
        write_text(host, program);
        write_text(host, " fdimage\n");
        write_text(host, help_text);
        return nullptr;
      case 'V':
        write_text(host, "tty86 ");
        write_text(host, tty86_version());
        write_text(host, "\n");
        return nullptr;
      default: {
        // A short option is named by its letter, a long one as it was written.
        const char* bad = argv[optind - 1];
        std::string what = std::strncmp(bad, "--", 2) == 0 || optopt == 0
                               ? std::string(bad)
                               : std::string("-") + static_cast<char>(optopt);
        fail(host, "%s: unknown option %s\nusage: %s fdimage\n", program, what.c_str(), program);
      }
    }
  }
  if (argc - optind != 1) fail(host, "usage: %s fdimage\n", program);
  return argv[optind];
}

}  // namespace tty86
