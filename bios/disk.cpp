#include <cstdio>

#include "bios/bios.h"

namespace tty86 {

namespace {

// Status codes returned in AH with CF = 1.
constexpr uint8_t status_bad_drive = 0x01;
constexpr uint8_t status_sector_not_found = 0x04;
// The PC's "data boundary error": the buffer would run past the end of guest memory.
constexpr uint8_t status_boundary = 0x09;

constexpr unsigned sector_size = 512;
constexpr unsigned cylinders = 80, heads = 2, sectors_per_track = 18;

void refuse(Machine& m, uint8_t status) {
  byte_reg(m, AH) = status;
  m.CF = 1;
}

// AH = 02h (read) and 03h (write): AL sectors from cylinder CH, head DH, sector CL between
// the image and ES:BX. A transfer runs on over track and cylinder ends as the image lies.
void transfer(Machine& m, bool write) {
  unsigned cylinder = byte_reg(m, CH), head = byte_reg(m, DH), sector = byte_reg(m, CL);
  if (head >= heads || cylinder >= cylinders || sector < 1 || sector > sectors_per_track) {
    return refuse(m, status_sector_not_found);
  }
  // The buffer is linear and may cross the end of ES, but it must stay inside the machine.
  uint32_t start = uint32_t{m.seg[ES].selector} * 16 + m.regs[BX];
  size_t count = byte_reg(m, AL);
  if (start + count * sector_size > memory_size) return refuse(m, status_boundary);

  long offset = static_cast<long>((cylinder * 36 + head * 18 + sector - 1) * sector_size);
  if (m.disk_image == nullptr || std::fseek(m.disk_image, offset, SEEK_SET) != 0) {
    return refuse(m, status_sector_not_found);
  }
  // The count moved is not reported: a short read leaves the rest of the buffer as it was.
  if (write) {
    std::fwrite(m.mem + start, sector_size, count, m.disk_image);
    // In the file before the guest goes on, so a process killed at any later moment keeps it.
    std::fflush(m.disk_image);
  } else {
    [[maybe_unused]] size_t got = std::fread(m.mem + start, sector_size, count, m.disk_image);
  }
  m.CF = 0;
}

}  // namespace

void disk_service(Machine& m) {
  if (byte_reg(m, DL) != 0) return refuse(m, status_bad_drive);
  switch (byte_reg(m, AH)) {
    case 0x00:  // reset
      m.CF = 0;
      return;
    case 0x02: return transfer(m, false);
    case 0x03: return transfer(m, true);
    case 0x08:  // drive parameters: type 4 (1.44 MB), last cylinder, sector and head, 1 drive
      m.regs[AX] = 0x0000;
      byte_reg(m, BL) = 0x04;
      m.regs[CX] = ((cylinders - 1) << 8) | sectors_per_track;
      m.regs[DX] = ((heads - 1) << 8) | 1;
      load_segment(m, ES, 0x0000);
      m.regs[DI] = 0x0000;
      m.CF = 0;
      return;
    case 0x15:  // disk type: a diskette without change-line support
      byte_reg(m, AH) = 0x01;
      m.CF = 0;
      return;
    default:  // not provided: CF = 1 with AH as the guest left it
      m.CF = 1;
      return;
  }
}

}  // namespace tty86
