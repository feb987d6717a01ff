// What the debug program sees of interrupt delivery: the points inside a step where an
// interrupt is raised, a native service starts and ends, and a guest handler is entered.
// bios/interrupts.cpp and bios/service_table.cpp call them only where they are compiled with
// TTY86_HOOKS=1, in the core library's hooked copy that tty86-debug links; tty86 and the tests
// compile the calls away, so they cost it nothing.
// The debug program defines the functions (debug/trace.cpp).
#pragma once

#include <cstdint>

#include "machine/machine.h"

#ifndef TTY86_HOOKS
#define TTY86_HOOKS 0
#endif

namespace tty86::hooks {

inline constexpr bool enabled = TTY86_HOOKS;

// Interrupt n is about to be delivered through its vector (INT, a tick, a key, a service's
// own raise), with the registers as the delivery finds them.
void interrupt_raised(Machine& m, uint8_t n);
// Native service `number` is about to run, and has just run, on the guest registers.
void service_starting(Machine& m, uint8_t number);
void service_finished(Machine& m, uint8_t number);
// Interrupt n has entered the guest handler now at CS:IP, its frame pushed.
void handler_entered(Machine& m, uint8_t n);

}  // namespace tty86::hooks
