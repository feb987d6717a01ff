#include <cstdio>
#include <memory>

#include "host/host.h"
#include "host/image_file.h"
#include "machine/run_loop.h"

namespace tty86 {

int run_program(int argc, char** argv, Host& host) {
  if (argc != 2) fail(host, "usage: %s fdimage\n", argc > 0 ? argv[0] : "tty86");
  std::FILE* image = open_image(argv[1]);
  if (image == nullptr) fail(host, "can not open: %s\n", argv[1]);

  // The machine lives until the process ends; so does the image, which exit() flushes.
  // init_machine() sets every field, so the record is not zeroed twice.
  static auto machine = std::make_unique_for_overwrite<Machine>();
  init_machine(*machine, &host, image);
  load_boot_sector(*machine);
  return run_loop(*machine);
}

}  // namespace tty86
