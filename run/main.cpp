// tty86 fdimage: boots a 1.44 MB floppy image on the emulated PC.
#include "host/posix_host.h"
#include "run/run_loop.h"

int main(int argc, char** argv) {
  tty86::PosixHost host;
  return tty86::run_program(argc, argv, host);
}
