#include <cstdio>
#include <cstdlib>

#include "host/host.h"

namespace tty86 {

void fail(Host& host, const char* format, ...) {
  char line[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  host.fail(line);
  std::abort();  // a host whose fail() returned must not let the run go on
}

}  // namespace tty86
