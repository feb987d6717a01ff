// The PC keyboard as the console speaks it: the key that types each ASCII character, and the
// keys a PC reports without a character (cursor, editing and function keys, Alt+key) as the
// ASCII / scan-code pairs of its BIOS.
#pragma once

#include <array>
#include <cstdint>

namespace tty86 {

// The PC (set 1) scan code of the US key that types host code 00h-7Fh; 0 for a code that is
// never queued.
extern const std::array<uint8_t, 128> scan_code_table;

// A key that read_key() hands over already translated: bit 16 set, the scan code in bits 8-15
// and the ASCII code in bits 0-7, queued as it is. read_key() returns either a host code
// 00h-FFh, which the keyboard BIOS translates through scan_code_table, or such a key.
inline constexpr int pc_key_flag = 0x10000;
constexpr int pc_key(uint8_t scan, uint8_t ascii) { return pc_key_flag | scan << 8 | ascii; }

// The modifiers held with a key, as a terminal reports them.
enum Modifier : uint8_t { no_modifier = 0, shift = 1, alt = 2, ctrl = 4 };

// The keys a terminal sends as escape sequences.
enum class ExtendedKey : uint8_t {
  up,
  down,
  right,
  left,
  home,
  end,
  page_up,
  page_down,
  insert,
  del,
  back_tab,
  f1,
  f2,
  f3,
  f4,
  f5,
  f6,
  f7,
  f8,
  f9,
  f10,
  f11,
  f12,
};

// The PC's word for an extended key held with `modifiers` (Alt before Ctrl before Shift, as
// the PC BIOS tests them): ASCII 00h with the scan code of that combination.
int extended_key(ExtendedKey key, uint8_t modifiers);

// The PC's word for Alt held with the key that types host code c (01h-7Fh): ASCII 00h and the
// key's scan code, the digit row with its own codes 78h-83h; no_alt_key for 00h and 80h-FFh.
inline constexpr int no_alt_key = -1;
int alt_key(uint8_t c);

}  // namespace tty86
