// The I/O port space as the processor sees it: the devices that programs read and write
// directly (the timer chip's channel 0, the display's status and colours), and for every other port
// a plain cell that holds what OUT last wrote.
#pragma once

#include <cstdint>

#include "machine/machine.h"

namespace tty86 {

// One byte in from, or out to, a port. A word access is two byte accesses, the high byte at
// the next port.
uint8_t read_port(Machine& m, uint16_t port);
void write_port(Machine& m, uint16_t port, uint8_t value);

// The 8253 timer's input clock: 1,193,182 Hz, counted from the host's clock.
inline constexpr uint64_t timer_chip_hz = 1193182;

// Channel 0 of the timer chip: its count (40h), the control word that latches it (43h).
uint8_t read_timer_count(Machine& m);
void write_timer_count(Machine& m, uint8_t value);
void write_timer_control(Machine& m, uint8_t value);

// The display's status port (3DAh, 3BAh on a monochrome card): bit 3 while the vertical
// retrace lasts, bit 0 while the beam is not drawing. Each read makes the next write of the
// attribute controller an index.
uint8_t read_display_status(Machine& m);

// The VGA's DAC: the standard colours of start-up and of every mode set; the index for writes
// (3C8h) or reads (3C7h); red, green and blue in turn through 3C9h.
void reset_dac(Machine& m);
void write_dac_index(Machine& m, uint8_t value, bool for_reading);
void write_dac_data(Machine& m, uint8_t value);
uint8_t read_dac_data(Machine& m);

// The VGA's attribute controller (3C0h index and data in turn, 3C1h the data read): the
// palette registers as a mode set leaves them (colour i to DAC colour i), and the ports.
void reset_attribute_controller(Machine& m);
void write_attribute_controller(Machine& m, uint8_t value);
uint8_t read_attribute_index(Machine& m);
uint8_t read_attribute_data(Machine& m);

// The CGA's colour select register (3D9h).
void write_cga_colour_select(Machine& m, uint8_t value);

}  // namespace tty86
