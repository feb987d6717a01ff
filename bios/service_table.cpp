#include "bios/bios.h"

namespace tty86 {

constinit const std::array<ServiceRoutine, 32> service_table = [] {
  std::array<ServiceRoutine, 32> table{};
  table[0x08] = timer_tick_service;
  table[0x09] = keyboard_interrupt_service;
  table[0x10] = video_service;
  table[0x11] = equipment_service;
  table[0x12] = memory_size_service;
  table[0x13] = disk_service;
  table[0x16] = keyboard_service;
  table[0x1A] = clock_service;
  table[0x1C] = user_tick_service;
  return table;
}();

}  // namespace tty86
