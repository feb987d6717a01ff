#include "machine/machine.h"

#include "host/host.h"

namespace tty86 {

void power_on(Machine& m, Host* host) {
  std::memset(m.regs, 0, sizeof m.regs);
  m.ip = 0;
  m.CF = m.PF = m.AF = m.ZF = m.SF = m.TF = m.DF = m.OF = 0;
  // A PC BIOS hands over to the boot sector with interrupts enabled: FLAGS reads F202h.
  m.IF = 1;
  std::memset(m.ports, 0, sizeof m.ports);
  std::memset(m.mem, 0, sizeof m.mem);
  m.host = host;
  m.translations = nullptr;
  m.translated_flags = 0;
  m.raising_user_tick = false;
  m.ticks_due = 0;
  m.key_due = m.request_waiting = m.interrupt_shadow = m.halted = 0;
  m.arrived_from = 0;
  m.string_work = 0;
  m.request_frame = RequestFrame{};
  m.timed_wait = TimedWait{};
  m.key_polls = KeyPolls{};
  m.activity = 0;
  m.timer_chip = TimerChip{};
  m.display_toggle = 0;
  m.service_wrote_memory = 0;

  for (unsigned i = 0; i < 256; ++i) m.parity_table[i] = (std::popcount(i) & 1) == 0;

  for (unsigned s = 0; s < 4; ++s) load_segment(m, s, 0);
  m.ip = 0x7C00;
}

void load_boot_sector(Machine& m) {
  // Neither the count read nor a failure is looked at: the rest of the sector stays zero.
  for (size_t got = 0; got < 512;) {
    Transfer t = m.host->read_image(got, m.mem + 0x7C00 + got, 512 - got);
    if (t.moved == 0) return;
    got += t.moved;
  }
}

}  // namespace tty86
