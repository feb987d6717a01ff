#include "bios/bios.h"
#include "host/host.h"

namespace tty86 {

namespace {

// A guest that points vector 1Ch at 0000:0008 makes the raise of INT 1Ch reach this service
// again, and its own raise again, without end on the host stack; the nested call does nothing
// instead, so each tick is counted once and the step ends.
struct RaisingUserTick {
  Machine& m;
  explicit RaisingUserTick(Machine& machine) : m(machine) { m.raising_user_tick = true; }
  ~RaisingUserTick() { m.raising_user_tick = false; }  // also when a failure unwinds the raise
};

}  // namespace

// 65536 ticks make one hour, so the high word of the count is the hour of the day.
void timer_tick_service(Machine& m) {
  if (m.raising_user_tick) return;
  uint16_t low = static_cast<uint16_t>(load_word(m.mem + tick_count) + 1);
  uint16_t high = load_word(m.mem + tick_count + 2);
  if (low == 0) {
    // Only the carry looks at the hour: a guest-set hour above 23 stays until then.
    high = static_cast<uint16_t>(high + 1);
    if (high > 23) {
      high %= 24;
      m.mem[midnight_flag] = 1;
    }
  }
  store_word(m.mem + tick_count, low);
  store_word(m.mem + tick_count + 2, high);
  RaisingUserTick raising(m);
  raise_interrupt(m, 0x1C);
}

void user_tick_service(Machine&) {}

void clock_service(Machine& m) {
  switch (byte_reg(m, AH)) {
    case 0x00:  // read the tick count; reading clears the midnight flag
      byte_reg(m, AL) = m.mem[midnight_flag];
      m.mem[midnight_flag] = 0;
      m.regs[CX] = load_word(m.mem + tick_count + 2);
      m.regs[DX] = load_word(m.mem + tick_count);
      return;
    case 0x01:  // set the tick count
      store_word(m.mem + tick_count + 2, m.regs[CX]);
      store_word(m.mem + tick_count, m.regs[DX]);
      m.mem[midnight_flag] = 0;
      return;
    case 0x02: {  // read the real-time clock's time
      CalendarTime t = m.host->local_time();
      byte_reg(m, CH) = to_bcd(t.hour);
      byte_reg(m, CL) = to_bcd(t.minute);
      byte_reg(m, DH) = to_bcd(t.second);
      byte_reg(m, DL) = t.dst == 1 ? 0x01 : 0x00;
      m.CF = 0;
      return;
    }
    case 0x04: {  // read the real-time clock's date
      CalendarTime t = m.host->local_time();
      int years_since_1900 = t.year - 1900;
      byte_reg(m, CH) = to_bcd(years_since_1900 / 100 + 19);
      byte_reg(m, CL) = to_bcd(years_since_1900 % 100);
      byte_reg(m, DH) = to_bcd(t.month);
      byte_reg(m, DL) = to_bcd(t.day);
      m.CF = 0;
      return;
    }
    case 0x03:  // set time and set date: the host clock is never set
    case 0x05: return;
    default: unimplemented_service(m, 0x1A);
  }
}

}  // namespace tty86
