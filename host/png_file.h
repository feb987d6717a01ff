// Pictures written as PNG files through libpng: 8-bit RGB, no time or text chunks, so that the
// same picture always gives the same bytes.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

namespace tty86 {

// `width` x `height` pixels row by row, three bytes (red, green, blue) each.
struct Picture {
  unsigned width = 0, height = 0;
  std::vector<uint8_t> rgb;
};

// Writes `picture` to `file` as a PNG; null when it went well, else why not. The file stays
// open.
const char* write_png(std::FILE* file, const Picture& picture);

}  // namespace tty86
