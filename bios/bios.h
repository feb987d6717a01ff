// The native BIOS: one routine per service number, run on the guest registers by
// bios_service() when an interrupt reaches a vector of segment 0 and offset below 32.
#pragma once

#include <array>
#include <cstdint>

#include "machine/machine.h"

namespace tty86 {

using ServiceRoutine = void (*)(Machine&);

// Indexed by service number 00h-1Fh; a null entry has no routine.
extern const std::array<ServiceRoutine, 32> service_table;

// Ends the run with "%04x:%04x int %02x,%02x not implemented" for a service number or
// sub-function that has no routine (CS, IP, the number and AH as they stand).
[[noreturn]] void unimplemented_service(Machine& m, uint8_t number);

}  // namespace tty86
