#include <cerrno>

#include "bios/bios.h"
#include "host/host.h"

namespace tty86 {

namespace {

// Status codes returned in AH with CF = 1.
constexpr uint8_t status_bad_drive = 0x01;
constexpr uint8_t status_write_protected = 0x03;
constexpr uint8_t status_sector_not_found = 0x04;
// The PC's "data boundary error": the buffer would run past the end of guest memory.
constexpr uint8_t status_boundary = 0x09;
// The sector's data could not be read ("bad CRC").
constexpr uint8_t status_bad_crc = 0x10;
// The controller could not complete the write.
constexpr uint8_t status_controller_failure = 0x20;

constexpr unsigned sector_size = 512;

void refuse(Machine& m, uint8_t status) {
  byte_reg(m, AH) = status;
  m.CF = 1;
}

// The PC status for a host failure of a transfer: an image that takes no writes is a
// write-protected diskette, a position the file cannot reach or hold is a sector not found,
// and any other failure is a bad read or a failed write.
uint8_t status_of(int error, bool write) {
  switch (error) {
    case EROFS:
    case EBADF:
    case EPERM:
    case EACCES:
      if (write) return status_write_protected;
      break;
    case ESPIPE:
    case EINVAL:
    case EOVERFLOW:
    case ENXIO:
    case EFBIG: return status_sector_not_found;
    default: break;
  }
  return write ? status_controller_failure : status_bad_crc;
}

// AH = 02h (read) and 03h (write): AL sectors from cylinder CH, head DH, sector CL between
// the image and ES:BX. A transfer runs on over track and cylinder ends as the image lies.
void transfer(Machine& m, bool write) {
  const DisketteFormat& d = *m.diskette;
  unsigned cylinder = byte_reg(m, CH), head = byte_reg(m, DH), sector = byte_reg(m, CL);
  if (head >= d.heads || cylinder >= d.cylinders || sector < 1 || sector > d.sectors) {
    return refuse(m, status_sector_not_found);
  }
  // The buffer is linear and may cross the end of ES, but it must stay inside the machine.
  uint32_t start = uint32_t{m.seg[ES].selector} * 16 + m.regs[BX];
  size_t length = size_t{byte_reg(m, AL)} * sector_size;
  if (start + length > memory_size) return refuse(m, status_boundary);

  uint64_t offset = ((cylinder * d.heads + head) * d.sectors + sector - 1) * uint64_t{sector_size};
  uint8_t* buffer = m.mem + start;
  // The host may move less than asked in one call; the rest follows in further calls. A read
  // that reaches the end of the image ends there and succeeds, leaving the rest of the buffer
  // as it was; a write goes on, lengthening the file, until every byte is in it.
  for (size_t done = 0; done < length;) {
    Transfer t = write ? m.host->write_image(offset + done, buffer + done, length - done)
                       : m.host->read_image(offset + done, buffer + done, length - done);
    if (t.error == 0 && t.moved == 0 && !write) break;
    if (t.error != 0 || t.moved == 0) {
      // AL says how many whole sectors were moved before the failure.
      byte_reg(m, AL) = static_cast<uint8_t>(done / sector_size);
      return refuse(m, status_of(t.error, write));
    }
    done += t.moved;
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
    case 0x08: {  // drive parameters: type, last cylinder, sector and head, 1 drive, the table
      const DisketteFormat& d = *m.diskette;
      m.regs[AX] = 0x0000;
      byte_reg(m, BL) = d.drive_type;
      m.regs[CX] = static_cast<uint16_t>((d.cylinders - 1) << 8 | d.sectors);
      m.regs[DX] = static_cast<uint16_t>((d.heads - 1) << 8 | 1);
      load_segment(m, ES, diskette_parameters_segment);
      m.regs[DI] = diskette_parameters_offset;
      m.CF = 0;
      return;
    }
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
