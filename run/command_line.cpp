#include "run/command_line.h"

#include <cstring>

namespace tty86 {

namespace {

constexpr const char* help_text =
    "Boots the floppy image fdimage on an emulated IBM PC: an 8086 with the 80186 additions,\n"
    "1 MiB of memory and a native BIOS. The guest's teletype output goes to standard output\n"
    "and its keys come from standard input; the run ends with status 0 when the guest jumps to\n"
    "0000:0000, and with status 1 after one line on standard error.\n"
    "\n"
    "  -h, --help   print this help and end\n"
    "  --version    print the version and end\n"
    "\n"
    "On a terminal the keys are a PC keyboard's: Backspace, Enter, the cursor and function\n"
    "keys, Alt+letter. From a pipe or a file each byte is a key and a line feed is Enter.\n"
    "Ctrl+\\ ends tty86 at once.\n"
    "\n"
    "The manual: man tty86.\n";

void write_text(Host& host, const char* text) {
  for (const char* p = text; *p != '\0'; ++p) host.write_byte(static_cast<uint8_t>(*p));
}

}  // namespace

const char* tty86_version() { return TTY86_VERSION; }

const char* image_argument(int argc, char** argv, Host& host) {
  const char* program = argc > 0 ? argv[0] : "tty86";
  const char* image = nullptr;
  int images = 0;
  bool options = true;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (options && arg[0] == '-') {
      if (std::strcmp(arg, "--") == 0) {
        options = false;
      } else if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
        write_text(host, "usage: ");
        write_text(host, program);
        write_text(host, " fdimage\n");
        write_text(host, help_text);
        return nullptr;
      } else if (std::strcmp(arg, "--version") == 0) {
        write_text(host, "tty86 ");
        write_text(host, tty86_version());
        write_text(host, "\n");
        return nullptr;
      } else {
        fail(host, "%s: unknown option %s\nusage: %s fdimage\n", program, arg, program);
      }
      continue;
    }
    image = arg;
    ++images;
  }
  if (images != 1) fail(host, "usage: %s fdimage\n", program);
  return image;
}

}  // namespace tty86
