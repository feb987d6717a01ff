#include "bios/bios.h"
#include "bios/graphics.h"
#include "devices/ports.h"

namespace tty86 {

namespace {

constexpr unsigned border = 0x11, mode_control = 0x10, colour_select = 0x14;

uint8_t* at_es_dx(Machine& m, unsigned i) {
  return m.seg[ES].base + static_cast<uint16_t>(m.regs[DX] + i);
}

}  // namespace

// AH = 10h, the palette registers and the DAC:
//   00h palette register BL = BH; 01h the border = BH; 02h the 16 registers and the border from
//   the 17 bytes at ES:DX; 03h BL = 0 bright backgrounds, 1 blinking; 07h BH = register BL;
//   08h BH = the border; 09h the 17 bytes to ES:DX; 10h DAC colour BX = DH red, CH green, CL
//   blue; 12h CX DAC colours from BX on, from the red, green, blue triples at ES:DX; 13h BL = 0
//   bit 7 of the mode register = BH, BL = 1 the colour select register = BH; 15h DH, CH, CL =
//   DAC colour BX; 17h CX DAC colours from BX on to ES:DX; 1Ah BL = bit 7 of the mode register,
//   BH = the colour select register. Any other AL changes nothing.
void palette_service(Machine& m) {
  uint8_t* r = m.attributes.registers;
  VgaDac& dac = m.dac;
  switch (byte_reg(m, AL)) {
    case 0x00:
      if (byte_reg(m, BL) < 16) r[byte_reg(m, BL)] = byte_reg(m, BH);
      return;
    case 0x01: r[border] = byte_reg(m, BH); return;
    case 0x02:
      for (unsigned i = 0; i < 16; ++i) r[i] = *at_es_dx(m, i);
      r[border] = *at_es_dx(m, 16);
      return;
    case 0x03:
      if (byte_reg(m, BL) > 1) return;
      r[mode_control] = static_cast<uint8_t>((r[mode_control] & ~0x08) | byte_reg(m, BL) << 3);
      return;
    case 0x07:
      if (byte_reg(m, BL) < 16) byte_reg(m, BH) = r[byte_reg(m, BL)];
      return;
    case 0x08: byte_reg(m, BH) = r[border]; return;
    case 0x09:
      for (unsigned i = 0; i < 16; ++i) *at_es_dx(m, i) = r[i];
      *at_es_dx(m, 16) = r[border];
      m.service_wrote_memory = 1;
      return;
    case 0x10: {
      uint8_t* c = dac.colours[m.regs[BX] & 0xFF];
      c[0] = byte_reg(m, DH) & 0x3F;
      c[1] = byte_reg(m, CH) & 0x3F;
      c[2] = byte_reg(m, CL) & 0x3F;
      return;
    }
    case 0x12:
      for (unsigned i = 0; i < m.regs[CX]; ++i) {
        uint8_t* c = dac.colours[(m.regs[BX] + i) & 0xFF];
        for (unsigned k = 0; k < 3; ++k) c[k] = *at_es_dx(m, 3 * i + k) & 0x3F;
      }
      return;
    case 0x13:
      if (byte_reg(m, BL) == 0) {
        r[mode_control] =
            static_cast<uint8_t>((r[mode_control] & 0x7F) | (byte_reg(m, BH) & 1) << 7);
      } else if (byte_reg(m, BL) == 1) {
        r[colour_select] = byte_reg(m, BH) & 0x0F;
      }
      return;
    case 0x15: {
      const uint8_t* c = dac.colours[m.regs[BX] & 0xFF];
      byte_reg(m, DH) = c[0];
      byte_reg(m, CH) = c[1];
      byte_reg(m, CL) = c[2];
      return;
    }
    case 0x17:
      for (unsigned i = 0; i < m.regs[CX]; ++i) {
        const uint8_t* c = dac.colours[(m.regs[BX] + i) & 0xFF];
        for (unsigned k = 0; k < 3; ++k) *at_es_dx(m, 3 * i + k) = c[k];
      }
      m.service_wrote_memory = 1;
      return;
    case 0x1A:
      byte_reg(m, BL) = r[mode_control] >> 7;
      byte_reg(m, BH) = r[colour_select];
      return;
    default: return;
  }
}

}  // namespace tty86
