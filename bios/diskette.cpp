#include <algorithm>
#include <iterator>

#include "bios/bios.h"
#include "host/host.h"

namespace tty86 {

// The PC's diskette formats, told apart by the image's size. The gap lengths are those of the
// format's drive: 2Ah and 50h for double density, 1Bh and 54h, 6Ch or 53h for 1.2, 1.44 and
// 2.88 MB.
constinit const std::array<DisketteFormat, 8> diskette_formats = {{
    {163840, 40, 1, 8, 0x01, 0x2A, 0x50},    // 160 KB, 5.25" single-sided
    {184320, 40, 1, 9, 0x01, 0x2A, 0x50},    // 180 KB
    {327680, 40, 2, 8, 0x01, 0x2A, 0x50},    // 320 KB
    {368640, 40, 2, 9, 0x01, 0x2A, 0x50},    // 360 KB
    {737280, 80, 2, 9, 0x03, 0x2A, 0x50},    // 720 KB, 3.5"
    {1228800, 80, 2, 15, 0x02, 0x1B, 0x54},  // 1.2 MB, 5.25"
    {1474560, 80, 2, 18, 0x04, 0x1B, 0x6C},  // 1.44 MB, 3.5"
    {2949120, 80, 2, 36, 0x06, 0x1B, 0x53},  // 2.88 MB, 3.5"
}};

const DisketteFormat& default_diskette = diskette_formats[6];

namespace {

// Whether the image is exactly `size` bytes long: its byte size - 1 can be read, byte size not.
bool image_is(Host& host, uint32_t size) {
  uint8_t byte;
  return host.read_image(size - 1, &byte, 1).moved == 1 &&
         host.read_image(size, &byte, 1).moved == 0;
}

}  // namespace

const DisketteFormat& diskette_format_of_image(Host& host) {
  for (const DisketteFormat& f : diskette_formats) {
    if (image_is(host, f.size)) return f;
  }
  return default_diskette;
}

void insert_diskette(Machine& m, const DisketteFormat& format) {
  m.diskette = &format;
  // The PC's values for the drive of this format: step rate 6 ms and head unload 240 ms, head
  // load 4 ms by DMA, motor off after 37 ticks, 512-byte sectors, data length FFh, fill byte
  // F6h, head settle 15 ms, motor start 1 s.
  const uint8_t table[diskette_parameters_size] = {
      0xDF, 0x02, 0x25, 0x02, format.sectors, format.gap, 0xFF, format.format_gap,
      0xF6, 0x0F, 0x08};
  std::copy(std::begin(table), std::end(table), m.mem + diskette_parameters_linear);
  store_word(m.mem + 4 * 0x1E, diskette_parameters_offset);
  store_word(m.mem + 4 * 0x1E + 2, diskette_parameters_segment);
}

}  // namespace tty86
