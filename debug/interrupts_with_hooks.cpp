// tty86-debug's build of interrupt delivery and the service dispatcher: machine/interrupts.cpp
// and bios/service_table.cpp with the calls of machine/hooks.h compiled in. Linked before the
// core library, they take the place of the library's hook-free copies, which tty86 links.
#define TTY86_HOOKS 1
#include "bios/service_table.cpp"
#include "machine/interrupts.cpp"
