// The character shapes of the 256 CP437 characters, one byte per line with the leftmost dot in
// bit 7, in the three heights of a VGA: 8 lines (the CGA-compatible graphics modes and mode 13h),
// 14 and 16 (text). Built from the VGA console fonts of Debian's console-setup (derived from
// Dmitry Bolkhovityanov's u_vga16, MIT licence) by bios/font/convert_font.cpp.
#pragma once

#include <array>
#include <cstdint>

namespace tty86 {

extern const std::array<std::array<uint8_t, 8>, 256> font_8x8;
extern const std::array<std::array<uint8_t, 14>, 256> font_8x14;
extern const std::array<std::array<uint8_t, 16>, 256> font_8x16;

}  // namespace tty86
