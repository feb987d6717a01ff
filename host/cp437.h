// Code page 437, the PC's character set: the glyph of each byte as the PC's character ROM draws
// it, as a Unicode code point and as UTF-8, and the way back from a Unicode character to its
// byte. The one table of both directions: the console output, the console input and the text
// screen all use it.
#pragma once

#include <array>
#include <cstdint>

namespace tty86 {

// The glyph of CP437 byte b. Bytes 01h-1Fh and 7Fh are the PC's symbols (01h is U+263A, 7Fh
// U+2302), not control codes; 00h and FFh are blank cells, U+0020 and U+00A0.
char32_t cp437_glyph(uint8_t b);

// One glyph in UTF-8: `length` bytes (1-3) at the start of `bytes`.
struct Utf8Glyph {
  std::array<char, 4> bytes;
  uint8_t length;
};

// The UTF-8 of cp437_glyph(b).
const Utf8Glyph& cp437_utf8(uint8_t b);

// The CP437 byte that shows Unicode character cp: its ASCII code for U+0000-U+007F, else the
// byte whose glyph it is; -1 when CP437 has no such glyph. U+0020 gives 20h, never 00h.
int cp437_from_unicode(char32_t cp);

}  // namespace tty86
