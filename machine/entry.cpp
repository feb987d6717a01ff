#include <cstdio>
#include <memory>

#include "host/host.h"
#include "host/image_file.h"
#include "machine/command_line.h"
#include "machine/run_loop.h"

namespace tty86 {

int run_program(int argc, char** argv, Host& host) {
  const char* path = image_argument(argc, argv, host);
  if (path == nullptr) return 0;
  std::FILE* image = open_image(path);
  if (image == nullptr) fail(host, "can not open: %s\n", path);

  // The machine lives until the process ends; so does the image, which exit() flushes.
  // init_machine() sets every field, so the record is not zeroed twice.
  static auto machine = std::make_unique_for_overwrite<Machine>();
  init_machine(*machine, &host, image);
  load_boot_sector(*machine);
  host.begin_run();
  return run_loop(*machine);
}

}  // namespace tty86
