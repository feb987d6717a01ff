// tty86-interpreted fdimage: tty86 with every instruction interpreted: the same host, boot
// and run loop, but no translated code. The callgrind mode of bench/run.py counts it beside
// tty86 (--interpreted), so that a translated run's cost can be set against the
// interpreter's.
#include "host/posix_host.h"
#include "run/command_line.h"
#include "run/run_loop.h"

int main(int argc, char** argv) {
  tty86::PosixHost host;
  const char* path = tty86::image_argument(argc, argv, host);
  if (path == nullptr) return 0;
  tty86::Machine& machine = tty86::boot_machine(host, path);
  return host.end_run(tty86::run_loop(machine));
}
