#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/host.h"

namespace tty86 {

void fail(Host& host, const char* format, ...) {
  // Sized to the whole line: a path of any length is printed in full, newline included.
  va_list args, measure;
  va_start(args, format);
  va_copy(measure, args);
  int length = std::vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  std::string line(length > 0 ? static_cast<size_t>(length) : 0, '\0');
  std::vsnprintf(line.data(), line.size() + 1, format, args);
  va_end(args);
  host.fail(line.c_str());
  std::abort();  // a host whose fail() returned must not let the run go on
}

}  // namespace tty86
