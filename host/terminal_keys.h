// From the bytes on standard input to the keys of read_key(). A terminal sends escape
// sequences for its cursor, editing and function keys, its erase character for Backspace and
// UTF-8 for characters beyond ASCII; a script sends lines ended by LF or CR LF. Both become what
// a PC keyboard would have given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace tty86 {

// Bytes that mean no key: an escape sequence the PC has no key for, a character CP437 lacks,
// or the LF of a CR LF.
inline constexpr int no_key = -2;

// The start of the pending terminal bytes, decoded.
struct DecodedKey {
  size_t length;  // bytes taken; 0 when they are the start of a longer key that has not all come
  int key;        // a host code 00h-7Fh, a pc_key(), or no_key
  // The bytes taken were the start of a sequence too long to be a key, which goes on past
  // them: the rest of it is to be dropped too (OverlongSequence).
  bool cut = false;
};

// The rest of a sequence that was cut off: its parameter and intermediate bytes are dropped as
// they come, up to and with its final byte (or up to a byte that no sequence holds), so that
// none of it becomes keys.
struct OverlongSequence {
  bool active = false;
  // The count of bytes at the start of `bytes` that belong to the sequence; `active` turns
  // false once its end is among them.
  size_t drop(std::span<const uint8_t> bytes);
};

// The longest key at the start of `bytes` (not empty) from a terminal whose erase character is
// `erase` (-1 for none). While `more_may_come`, a prefix of a longer sequence waits for the rest
// (length 0); once it is false, what has come is taken as it is: a lone Esc stays Esc.
DecodedKey decode_terminal_key(std::span<const uint8_t> bytes, int erase, bool more_may_come);

// A script's keys: each byte is a key, but LF is Enter, and the LF of CR LF goes with its CR.
struct ScriptKeys {
  bool after_cr = false;
  int key_of(uint8_t byte);
};

}  // namespace tty86
