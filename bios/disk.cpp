#include <algorithm>
#include <cerrno>

#include "bios/bios.h"
#include "host/host.h"

namespace tty86 {

namespace {

// Status codes returned in AH, and kept at 0441h for AH = 01h; 00h is success.
constexpr uint8_t status_ok = 0x00;
constexpr uint8_t status_bad_command = 0x01;
constexpr uint8_t status_write_protected = 0x03;
constexpr uint8_t status_sector_not_found = 0x04;
// The PC's "data boundary error": the buffer would run past the end of guest memory.
constexpr uint8_t status_boundary = 0x09;
// The media type asked for by AH = 17h or 18h is not the diskette's.
constexpr uint8_t status_media_type = 0x0C;
// The sector's data could not be read ("bad CRC").
constexpr uint8_t status_bad_crc = 0x10;
// The controller could not complete the write.
constexpr uint8_t status_controller_failure = 0x20;

constexpr unsigned sector_size = 512;
// The byte FORMAT fills a sector with, the parameter table's fill byte.
constexpr uint8_t format_fill = 0xF6;

// Every call ends here: AH holds the status, the data area keeps it, and CF tells failure.
void answer(Machine& m, uint8_t status) {
  byte_reg(m, AH) = status;
  m.mem[diskette_status] = status;
  m.CF = status != status_ok;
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

bool on_diskette(const DisketteFormat& d, unsigned cylinder, unsigned head, unsigned sector) {
  return head < d.heads && cylinder < d.cylinders && sector >= 1 && sector <= d.sectors;
}

uint64_t image_offset(const DisketteFormat& d, unsigned cylinder, unsigned head, unsigned sector) {
  return ((cylinder * d.heads + head) * d.sectors + sector - 1) * uint64_t{sector_size};
}

// Moves `length` bytes between the image at `offset` and `buffer`. The host may move less than
// asked in one call; the rest follows in further calls. A read that reaches the end of the
// image ends there and succeeds, leaving the rest of the buffer as it was; a write goes on,
// lengthening the file, until every byte is in it. AL says how many sectors were moved (a
// sector the image holds only part of counts as read).
void move_sectors(Machine& m, uint64_t offset, uint8_t* buffer, size_t length, bool write) {
  size_t done = 0;
  while (done < length) {
    Transfer t = write ? m.host->write_image(offset + done, buffer + done, length - done)
                       : m.host->read_image(offset + done, buffer + done, length - done);
    if (t.error == 0 && t.moved == 0 && !write) break;
    if (t.error != 0 || t.moved == 0) {
      byte_reg(m, AL) = static_cast<uint8_t>(done / sector_size);
      return answer(m, status_of(t.error, write));
    }
    done += t.moved;
  }
  byte_reg(m, AL) = static_cast<uint8_t>((done + sector_size - 1) / sector_size);
  answer(m, status_ok);
}

// AH = 02h (read), 03h (write) and 04h (verify): AL sectors from cylinder CH, head DH, sector
// CL between the image and ES:BX. A transfer runs on over track and cylinder ends as the image
// lies; a verify checks the address and moves nothing.
void transfer(Machine& m, uint8_t function) {
  const DisketteFormat& d = *m.diskette;
  unsigned cylinder = byte_reg(m, CH), head = byte_reg(m, DH), sector = byte_reg(m, CL);
  if (!on_diskette(d, cylinder, head, sector)) return answer(m, status_sector_not_found);
  if (function == 0x04) return answer(m, status_ok);
  // The buffer is linear and may cross the end of ES, but it must stay inside the machine.
  uint32_t start = uint32_t{m.seg[ES].selector} * 16 + m.regs[BX];
  size_t length = size_t{byte_reg(m, AL)} * sector_size;
  if (start + length > memory_size) return answer(m, status_boundary);
  move_sectors(m, image_offset(d, cylinder, head, sector), m.mem + start, length, function == 0x03);
}

// AH = 05h: formats track CH of head DH, writing every sector of it with the fill byte. The
// address fields at ES:BX can only name the track's own sectors on an image, so they are not
// read.
void format_track(Machine& m) {
  const DisketteFormat& d = *m.diskette;
  unsigned cylinder = byte_reg(m, CH), head = byte_reg(m, DH);
  if (!on_diskette(d, cylinder, head, 1)) return answer(m, status_sector_not_found);
  uint8_t track[36 * sector_size];
  size_t length = size_t{d.sectors} * sector_size;
  std::fill_n(track, length, format_fill);
  uint8_t count = byte_reg(m, AL);
  move_sectors(m, image_offset(d, cylinder, head, 1), track, length, true);
  if (!m.CF) byte_reg(m, AL) = count;
}

// AH = 17h: the drive and media type for a format, in the numbering of that call.
bool is_own_type(const DisketteFormat& d, uint8_t type) {
  switch (type) {
    case 0x01: return d.drive_type == 0x01;  // 320 or 360 KB in a 360 KB drive
    case 0x03: return d.drive_type == 0x02;  // 1.2 MB in a 1.2 MB drive
    case 0x04: return d.drive_type == 0x03;  // 720 KB in a 720 KB drive
    default: return false;
  }
}

// AH = 18h: the media for a format, as its last cylinder (CH, and bits 6-7 of CL above it)
// and sectors per track (bits 0-5 of CL).
bool is_own_media(const DisketteFormat& d, uint8_t ch, uint8_t cl) {
  unsigned last_cylinder = ch | (cl & 0xC0u) << 2;
  return last_cylinder + 1 == d.cylinders && (cl & 0x3Fu) == d.sectors;
}

void point_at_parameters(Machine& m) {
  load_segment(m, ES, diskette_parameters_segment);
  m.regs[DI] = diskette_parameters_offset;
}

}  // namespace

void disk_service(Machine& m) {
  ++m.activity;
  // Only drive 0 is there; the status kept for AH = 01h is drive 0's.
  if (byte_reg(m, DL) != 0) {
    byte_reg(m, AH) = status_bad_command;
    m.CF = 1;
    return;
  }
  const DisketteFormat& d = *m.diskette;
  switch (uint8_t function = byte_reg(m, AH)) {
    case 0x00: return answer(m, status_ok);  // reset
    case 0x01: {                             // the status of the last call
      uint8_t last = m.mem[diskette_status];
      byte_reg(m, AH) = last;
      m.CF = last != status_ok;
      return;
    }
    case 0x02:
    case 0x03:
    case 0x04: return transfer(m, function);
    case 0x05: return format_track(m);
    case 0x08:  // drive parameters: type, last cylinder, sector and head, 1 drive, the table
      byte_reg(m, AL) = 0x00;
      byte_reg(m, BL) = d.drive_type;
      m.regs[CX] = static_cast<uint16_t>((d.cylinders - 1) << 8 | d.sectors);
      m.regs[DX] = static_cast<uint16_t>((d.heads - 1) << 8 | 1);
      point_at_parameters(m);
      return answer(m, status_ok);
    case 0x15:  // disk type: a diskette without change-line support
      answer(m, status_ok);
      byte_reg(m, AH) = 0x01;
      return;
    case 0x16: return answer(m, status_ok);  // change line: the diskette was not changed
    case 0x17:                               // the type for a format
      return answer(m, is_own_type(d, byte_reg(m, AL)) ? status_ok : status_media_type);
    case 0x18:  // the media for a format
      if (!is_own_media(d, byte_reg(m, CH), byte_reg(m, CL))) {
        return answer(m, status_media_type);
      }
      point_at_parameters(m);
      return answer(m, status_ok);
    default: return answer(m, status_bad_command);
  }
}

}  // namespace tty86
