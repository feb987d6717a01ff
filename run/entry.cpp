#include <memory>

#include "bios/bios.h"
#include "host/host.h"
#include "jit/jit.h"
#include "run/command_line.h"
#include "run/run_loop.h"

namespace tty86 {

Machine& boot_machine(Host& host, const char* path) {
  if (const char* why = host.open_image(path)) fail(host, "can not open: %s: %s\n", path, why);
  // An empty file has no boot sector: running the zeros in its place would end as a success.
  uint8_t first;
  Transfer t = host.read_image(0, &first, 1);
  if (t.moved == 0 && t.error == 0) fail(host, "empty image: %s\n", path);

  // The machine lives until the process ends; the host holds the image as long.
  // init_machine() sets every field, so the record is not zeroed twice.
  static auto machine = std::make_unique_for_overwrite<Machine>();
  init_machine(*machine, &host);
  load_boot_sector(*machine);
  insert_diskette(*machine, diskette_format_of_image(host));
  host.begin_run();
  return *machine;
}

int run_program(int argc, char** argv, Host& host) {
  const char* path = image_argument(argc, argv, host);
  if (path == nullptr) return 0;
  Machine& machine = boot_machine(host, path);
  // Translated code lives as long as the run; a run that fails ends the process from inside.
  std::unique_ptr<Translations, void (*)(Translations*)> translations(create_translations(machine),
                                                                      destroy_translations);
  int status = run_loop(machine);
  machine.translations = nullptr;
  translations.reset();
  return host.end_run(status);
}

}  // namespace tty86
