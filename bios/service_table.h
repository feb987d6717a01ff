// The service table: one row per service number, with everything the emulator knows of the
// service (bios/bios.h, ServiceRow). A new service, or a new function that writes memory or
// flags or has registers of its own in the trace, is a change to its row here.
#pragma once

#include <array>
#include <cstddef>

#include "bios/bios.h"

namespace tty86 {

namespace service_trace {

inline constexpr ServiceTrace timer_trace[] = {{-1, "", "ticks"}};
inline constexpr ServiceTrace keyboard_interrupt_trace[] = {{-1, "", ""}};
inline constexpr ServiceTrace video_trace[] = {{0x0E, "ah al", ""}};
inline constexpr ServiceTrace ax_trace[] = {{-1, "", "ax"}};
inline constexpr ServiceTrace disk_trace[] = {
    {0x02, "ah al ch cl dh dl es:bx", "cf ah al"}, {0x03, "ah al ch cl dh dl es:bx", "cf ah al"},
    {0x04, "ah al ch cl dh dl", "cf ah al"},       {0x05, "ah al ch dh dl es:bx", "cf ah al"},
    {0x08, "ah dl", "cf ah bl cx dx es:di"},       {0x15, "ah dl", "cf ah cx dx"},
    {0x18, "ah ch cl dl", "cf ah es:di"},          {-1, "ah al dl", "cf ah"},
};
inline constexpr ServiceTrace serial_trace[] = {{-1, "ah al dx", "ax"}};
inline constexpr ServiceTrace system_trace[] = {
    {0x86, "ah cx dx", "cf"},
    {0x88, "ah", "cf ax"},
    {-1, "ah al", "cf ah al"},
};
inline constexpr ServiceTrace keyboard_trace[] = {
    {0x00, "ah", "ax"},    {0x01, "ah", "zf ax"},    {0x10, "ah", "ax"}, {0x11, "ah", "zf ax"},
    {0x05, "ah cx", "al"}, {0x03, "ah al bx", "bx"}, {0x0A, "ah", "bx"}, {-1, "ah", "al"},
};
inline constexpr ServiceTrace printer_trace[] = {{-1, "ah al dx", "ah"}};
inline constexpr ServiceTrace clock_trace[] = {
    {0x00, "ah", "al cx dx"},       {0x01, "ah cx dx", ""}, {0x02, "ah", "cf ch cl dh dl"},
    {0x04, "ah", "cf ch cl dh dl"}, {-1, "ah", ""},
};
inline constexpr ServiceTrace user_tick_trace[] = {{-1, "", ""}};

}  // namespace service_trace

template <size_t N>
constexpr ServiceRow service_row(ServiceRoutine routine, ServiceReach reach, bool uses_flags,
                                 const ServiceTrace (&trace)[N]) {
  return ServiceRow{routine, reach, uses_flags, trace, N};
}

inline constexpr std::array<ServiceRow, 32> service_rows = [] {
  using enum ServiceReach;
  using namespace service_trace;
  std::array<ServiceRow, 32> rows{};
  for (ServiceRow& r : rows) r = ServiceRow{nullptr, anywhere, true, nullptr, 0};
  // The tick raises INT 1Ch, whose guest handler may write anywhere.
  rows[0x08] = service_row(timer_tick_service, anywhere, true, timer_trace);
  rows[0x09] = service_row(keyboard_interrupt_service, low_memory, true, keyboard_interrupt_trace);
  rows[0x10] = service_row(video_service, low_memory_and_video, false, video_trace);
  rows[0x11] = service_row(equipment_service, low_memory, false, ax_trace);
  rows[0x12] = service_row(memory_size_service, low_memory, false, ax_trace);
  // A read's buffer may lie anywhere.
  rows[0x13] = service_row(disk_service, anywhere, true, disk_trace);
  // Registers only; counted as using flags, which is safe, as they are seldom called.
  rows[0x14] = service_row(serial_service, low_memory, true, serial_trace);
  // A wait pushes its frame on the guest's stack.
  rows[0x15] = service_row(system_service, anywhere, true, system_trace);
  rows[0x16] = service_row(keyboard_service, anywhere, true, keyboard_trace);
  rows[0x17] = service_row(printer_service, low_memory, true, printer_trace);
  // The tick count and its midnight flag.
  rows[0x1A] = service_row(clock_service, low_memory, true, clock_trace);
  rows[0x1C] = service_row(user_tick_service, low_memory, true, user_tick_trace);
  return rows;
}();

inline ServiceReach service_reach(uint8_t number) {
  return number < 32 ? service_rows[number].reach : ServiceReach::anywhere;
}

// Whether a native service looks at or sets a flag: as a mask over the rows, so that a call
// tests one bit.
inline constexpr uint32_t flag_services = [] {
  uint32_t mask = 0;
  for (unsigned n = 0; n < 32; ++n) mask |= uint32_t{service_rows[n].uses_flags} << n;
  return mask;
}();
inline bool service_uses_flags(uint8_t number) {
  return number >= 32 || ((flag_services >> number) & 1) != 0;
}

}  // namespace tty86
