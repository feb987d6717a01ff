// The diskette service on the host's image: reads, writes, drive parameters, the address and
// drive checks, transfers that run on past a track or past a segment, and what the guest sees
// when the host fails a transfer.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "bios/bios.h"
#include "support/bios_fixture.h"
#include "support/case_names.h"

namespace tty86::testing {
namespace {

// Drives INT 13h against a fake host whose diskette image is a plain byte vector. The usual test
// loads the registers with request(), finishes its set-up, takes a snapshot with state(), edits
// into that snapshot the changes the service should make, then runs call(0x13) and compares with
// expect_state(). The order matters: anything set after the snapshot would look like a change made
// by the service. Bytes of the image encode their own sector number, so a transfer from or to the
// wrong place shows up. Tests that write, or that must not write, compare the image file as well.
constexpr size_t sector_size = 512, image_sectors = 2880;

// Byte k of image sector i: the sector number in the first two bytes, then a pattern.
uint8_t pattern(size_t i, size_t k) {
  // Low byte first: sector 2879 (0B3Fh) starts with 3Fh, 0Bh. The number is needed because the
  // pattern below repeats every 256 sectors.
  if (k < 2) return static_cast<uint8_t>(i >> (8 * k));
  // Cut to a byte, so it wraps: sector 37, byte 5 gives 259 + 5 = 264, stored as 08h.
  return static_cast<uint8_t>(i * 7 + k);
}

// Byte 1030 of the result belongs to sector 2, offset 6, and so holds 2 * 7 + 6 = 20.
std::vector<uint8_t> pattern_image(size_t sectors) {
  std::vector<uint8_t> bytes(sectors * sector_size);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = pattern(i / sector_size, i % sector_size);
  return bytes;
}

// Shared base of the fixtures here. It starts from a full 1.44 MB pattern image; derived fixtures
// and tests may put another in its place.
class Disk : public BiosTest {
 protected:
  Disk() { use_image(pattern_image(image_sectors)); }

  // Swaps the bytes alone and leaves the drive's geometry as it was. A test that wants another
  // format must follow it with insert_diskette(); the short-image tests rely on the geometry
  // staying.
  void use_image(const std::vector<uint8_t>& bytes) { host.image = bytes; }

  // The image file as it stands.
  const std::vector<uint8_t>& file_bytes() const { return host.image; }

  // Loads the registers INT 13h takes but does not make the call. DI, CF and the kept status are
  // left alone, so tests that care about them set them separately.
  void request(uint8_t ah, uint8_t al, uint8_t cylinder, uint8_t head, uint8_t sector,
               uint16_t es = 0, uint16_t bx = 0, uint8_t drive = 0) {
    m.regs[AX] = static_cast<uint16_t>(ah << 8 | al);
    // The sector fills the whole of CL, so a test can set CL's top two bits through it, as the
    // Sector41h case does. Cylinder 79, sector 18 gives CX = 4F12h.
    m.regs[CX] = static_cast<uint16_t>(cylinder << 8 | sector);
    m.regs[DX] = static_cast<uint16_t>(head << 8 | drive);
    load_segment(m, ES, es);
    m.regs[BX] = bx;
  }

  // Expects image sectors first.. at linear `at`, sector by sector.
  void expect_sectors_at(uint32_t at, size_t first, size_t count) const {
    // Looks at the live machine, not at a snapshot, and checks nothing outside the given sectors.
    for (size_t s = 0; s < count; ++s) {
      for (size_t k = 0; k < sector_size; ++k) {
        if (m.mem[at + s * sector_size + k] != pattern(first + s, k)) {
          ADD_FAILURE() << "sector " << s << " of the buffer is not image sector " << first + s;
          // One wrong byte ends the check, so a misplaced transfer gives one message and not
          // hundreds.
          return;
        }
      }
    }
  }

  // What every call leaves: the status in AH and kept at 0441h, CF = 1 unless it is 00h.
  static void answered(GuestState& want, uint8_t status) {
    // AL is not touched: callers that expect a count other than the one requested set it
    // themselves.
    set_byte(want, AH, status);
    want.mem[diskette_status] = status;
    set_flag(want, cf_bit, status != 0);
  }

  // Writes into the expected snapshot what a read should deliver. There is no bounds check, so at
  // + count * 512 must stay within the machine's memory.
  static void put_pattern(GuestState& want, uint32_t at, size_t first, size_t count) {
    for (size_t i = 0; i < count * sector_size; ++i) {
      want.mem[at + i] = pattern(first + i / sector_size, i % sector_size);
    }
  }
};

TEST_F(Disk, ReadingTheBootSectorAgainAnswersStatus0AndTheSectorsMoved) {
  // CCh differs from the sector's pattern, so a read that moved nothing could not pass.
  std::memset(m.mem + 0x7C00, 0xCC, sector_size);
  request(0x02, 1, 0, 0, 1, 0x0000, 0x7C00);
  // CF and the kept status start out as if a call had failed, so success has to clear both.
  m.CF = 1;
  m.mem[diskette_status] = 0x04;  // the status of an earlier call
  GuestState want = state();
  put_pattern(want, 0x7C00, 0, 1);
  answered(want, 0x00);
  call(0x13);
  expect_state(want);
  // AH = 00h is the status and AL = 01h the sector moved.
  EXPECT_EQ(m.regs[AX], 0x0001);
}

// The expected image sector is (cylinder * 2 + head) * 18 + sector - 1, given as a number so that
// the test does not repeat the service's sum. Cylinder 40, head 1, sector 5 is 81 * 18 + 4 = 1462.
struct ReadCase {
  const char* name;
  uint8_t cylinder, head, sector, count;
  size_t first_image_sector;
};
// GoogleTest finds this by overload and prints the case's name in a failure in place of its raw
// bytes.
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class DiskRead : public Disk, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(DiskRead, DeliversConsecutiveImageSectorsAcrossTracksAndCylinders) {
  const ReadCase& c = GetParam();
  // The buffer is at linear 20000h. The longest case, 72 sectors, takes 9000h bytes and stays
  // inside the segment.
  request(0x02, c.count, c.cylinder, c.head, c.sector, 0x2000, 0x0000);
  GuestState want = state();
  put_pattern(want, 0x20000, c.first_image_sector, c.count);
  answered(want, 0x00);
  call(0x13);
  expect_state(want);
}

// Several cases start at or near the end of a track so that the transfer must step: two sectors
// from head 0, sector 18 are image sectors 17 and 18, the second being head 1, sector 1.
INSTANTIATE_TEST_SUITE_P(
    Addresses, DiskRead,
    ::testing::Values(ReadCase{"FirstSector", 0, 0, 1, 1, 0},
                      ReadCase{"OnToHead1", 0, 0, 18, 2, 17},
                      ReadCase{"OnToCylinder1", 0, 1, 17, 3, 34},
                      ReadCase{"FromTheLastSectorOfCylinder0", 0, 1, 18, 4, 35},
                      ReadCase{"FirstSectorOfCylinder1", 1, 0, 1, 1, 36},
                      ReadCase{"TwentyFromCylinder40Head1", 40, 1, 5, 20, 40 * 36 + 18 + 4},
                      ReadCase{"LastSectorOfTheDiskette", 79, 1, 18, 1, 2879},
                      ReadCase{"TwoWholeCylinders", 0, 0, 1, 72, 0}),
    case_name);

TEST_F(Disk, ReadPastTheEndOfTheBufferSegmentGoesOnLinearly) {
  // The first sector fills 1FE00h-1FFFFh, the end of segment 1000h. If the offset wrapped, the
  // second would land at 10000h and not at 20000h.
  request(0x02, 2, 0, 0, 3, 0x1000, 0xFE00);
  GuestState want = state();
  put_pattern(want, 0x1FE00, 2, 2);  // linear 1FE00h-201FFh
  answered(want, 0x00);
  call(0x13);
  expect_state(want);
}

// A count of 0 means none, not 256. The snapshot shows that the read stored nothing, and the
// comparison after the loop that the write left the image alone.
TEST_F(Disk, ZeroSectorsTransferNothingAndSucceed) {
  for (uint8_t ah : {0x02, 0x03}) {
    request(ah, 0, 0, 0, 1, 0x0000, 0x0600);
    m.CF = 1;
    GuestState want = state();
    answered(want, 0x00);
    call(0x13);
    expect_state(want);
  }
  EXPECT_EQ(file_bytes(), pattern_image(image_sectors));
}

struct BadAddress {
  const char* name;
  uint8_t cylinder, head, sector;
};
void PrintTo(const BadAddress& c, std::ostream* os) { *os << c.name; }

class DiskBadAddress : public Disk, public ::testing::WithParamInterface<BadAddress> {};

// Read, write and verify must apply the same address check. AL is expected to keep the requested
// count of 1 although no sector moved, unlike the host failures further down, where AL is the
// count moved.
TEST_P(DiskBadAddress, IsSectorNotFoundWithNothingTransferred) {
  const BadAddress& a = GetParam();
  for (uint8_t ah : {0x02, 0x03, 0x04}) {
    request(ah, 1, a.cylinder, a.head, a.sector, 0x0000, 0x0600);
    // A stray read would replace the 5Ah bytes with sector data, and a stray write would put them
    // into the image.
    std::memset(m.mem + 0x600, 0x5A, sector_size);
    GuestState want = state();
    answered(want, 0x04);
    call(0x13);
    expect_state(want);
  }
  EXPECT_EQ(file_bytes(), pattern_image(image_sectors));
}

// The limits are probed one step outside: sectors run from 1 to 18, cylinders from 0 to 79 and
// heads from 0 to 1. CL = 41h must count as sector 65, not as sector 1 with a cylinder bit.
INSTANTIATE_TEST_SUITE_P(
    OutOfRange, DiskBadAddress,
    ::testing::Values(BadAddress{"Sector0", 0, 0, 0}, BadAddress{"Sector19", 0, 0, 19},
                      BadAddress{"Cylinder80", 80, 0, 1}, BadAddress{"Head2", 0, 2, 1},
                      // no cylinder bits in CL
                      BadAddress{"Sector41h", 0, 0, 0x41}, BadAddress{"AllFFh", 255, 255, 255}),
    case_name);

TEST_F(Disk, DriveOtherThanZeroIsRefusedWhateverTheRequest) {
  for (uint8_t drive : {0x01, 0x80, 0xFF}) {
    for (uint8_t ah : {0x00, 0x01, 0x02, 0x03, 0x08, 0x15, 0x16}) {
      request(ah, 1, 0, 0, 1, 0x0000, 0x0600, drive);
      // Gives DI a known value, so that a refused AH = 08h that still returned its table pointer
      // would be caught.
      m.regs[DI] = 0x1234;
      GuestState want = state();
      // answered() is not used here because the status byte at 0441h must keep its old value: a
      // call for another drive does not disturb the last status of drive 0.
      set_byte(want, AH, 0x01);
      set_flag(want, cf_bit, true);
      call(0x13);
      expect_state(want);
    }
  }
}

TEST_F(Disk, DriveParametersDescribeOne144MBDriveAndItsTable) {
  request(0x08, 0x55, 0, 0, 0, 0x1234, 0xABCD);
  m.regs[DI] = 0x5678;
  m.CF = 1;
  GuestState want = state();
  // AL is cleared too, although the request passed 55h in it.
  want.regs[AX] = 0x0000;
  want.regs[BX] = 0xAB04;  // BH unchanged
  // CH = 4Fh is the last cylinder, 79, and CL = 12h the 18 sectors per track.
  want.regs[CX] = 0x4F12;
  // DH is the last head, 1, and DL the number of drives, 1.
  want.regs[DX] = 0x0101;
  // F000:EFC7 is linear FEFC7h, where the ParameterTable tests read the table.
  want.regs[DI] = 0xEFC7;
  want.selectors[ES] = 0xF000;
  answered(want, 0x00);
  call(0x13);
  expect_state(want);
}

// The geometry of each standard format, told from the image's size.
struct FormatCase {
  // The sector count must be cylinders * heads * per_track, as the last-sector test relies on it:
  // 80 * 2 * 15 = 2400 for the 1.2 MB format.
  const char* name;
  size_t sectors;  // in the image
  uint8_t cylinders, heads, per_track, drive_type;
};
void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.name; }

// Puts in an image of the case's size and makes the drive take its geometry, before the test body
// runs.
class Format : public Disk, public ::testing::WithParamInterface<FormatCase> {
 protected:
  Format() {
    use_image(pattern_image(GetParam().sectors));
    // Must come after use_image(), since the format is worked out from the size of the host's
    // image.
    insert_diskette(m, diskette_format_of_image(host));
  }
};

TEST_P(Format, DriveParametersReportItsGeometryAndDriveType) {
  const FormatCase& c = GetParam();
  request(0x08, 0, 0, 0, 0);
  call(0x13);
  EXPECT_EQ(m.CF, 0);
  EXPECT_EQ(byte_reg(m, BL), c.drive_type);
  // CH and DH carry the highest number, not the count, so 80 cylinders are reported as 79 and a
  // single head as 0.
  EXPECT_EQ(byte_reg(m, CH), c.cylinders - 1);
  EXPECT_EQ(byte_reg(m, CL), c.per_track);
  EXPECT_EQ(byte_reg(m, DH), c.heads - 1);
  EXPECT_EQ(byte_reg(m, DL), 1);
  // ES:DI and vector 1Eh both point at the parameter table, which holds the sectors per track.
  uint32_t table = uint32_t{m.seg[ES].selector} * 16 + m.regs[DI];
  // A vector holds the offset in its first word and the segment in the second.
  EXPECT_EQ(word_at(4 * 0x1E), m.regs[DI]);
  EXPECT_EQ(word_at(4 * 0x1E + 2), m.seg[ES].selector);
  EXPECT_EQ(m.mem[table + 3], 0x02);  // 512-byte sectors
  EXPECT_EQ(m.mem[table + 4], c.per_track);
}

TEST_P(Format, LastSectorIsTheImagesLastAndThePastOnesAreNotFound) {
  const FormatCase& c = GetParam();
  // Cylinder, head and sector are all at their highest, which must be the image's final sector:
  // (79 * 2 + 1) * 18 + 17 = 2879 for 1.44 MB.
  request(0x02, 1, c.cylinders - 1, c.heads - 1, c.per_track, 0x1000, 0x0000);
  call(0x13);
  EXPECT_EQ(m.CF, 0);
  expect_sectors_at(0x10000, c.sectors - 1, 1);
  // Each entry takes one coordinate a single step past its limit and keeps the other two valid, so
  // the three checks are tested apart. For 1.44 MB these are 0/0/19, 0/2/1 and 80/0/1.
  struct {
    uint8_t cylinder, head, sector;
  } const beyond[] = {
      {0, 0, static_cast<uint8_t>(c.per_track + 1)}, {0, c.heads, 1}, {c.cylinders, 0, 1}};
  for (const auto& b : beyond) {
    request(0x02, 1, b.cylinder, b.head, b.sector, 0x1000, 0x0000);
    call(0x13);
    EXPECT_EQ(m.CF, 1) << int{b.cylinder} << "/" << int{b.head} << "/" << int{b.sector};
    EXPECT_EQ(byte_reg(m, AH), 0x04);
  }
}

TEST_P(Format, SectorsLieTrackAfterTrack) {
  const FormatCase& c = GetParam();
  // Cylinder 1, head 0, sector 2: after the whole first cylinder and one sector.
  request(0x02, 1, 1, 0, 2, 0x1000, 0x0000);
  call(0x13);
  // For 360 KB this is 2 * 9 + 1 = 19, for the one-sided 160 KB format 1 * 8 + 1 = 9. Using 18
  // sectors or two heads for all formats would fail.
  expect_sectors_at(0x10000, size_t{c.heads} * c.per_track + 1, 1);
}

INSTANTIATE_TEST_SUITE_P(Diskettes, Format,
                         ::testing::Values(FormatCase{"Kb160", 320, 40, 1, 8, 0x01},
                                           FormatCase{"Kb180", 360, 40, 1, 9, 0x01},
                                           FormatCase{"Kb320", 640, 40, 2, 8, 0x01},
                                           FormatCase{"Kb360", 720, 40, 2, 9, 0x01},
                                           FormatCase{"Kb720", 1440, 80, 2, 9, 0x03},
                                           FormatCase{"Mb1_2", 2400, 80, 2, 15, 0x02},
                                           FormatCase{"Mb1_44", 2880, 80, 2, 18, 0x04},
                                           FormatCase{"Mb2_88", 5760, 80, 2, 36, 0x06}),
                         case_name);

TEST_F(Disk, ImageOfAnyOtherSizeIsA144MBDiskette) {
  // 368640 bytes is an exact 360 KB image, so one byte less or one sector more must no longer
  // count as that format. The same holds for 1474560 and the byte past it.
  for (size_t bytes : {size_t{0}, size_t{100}, size_t{368640 - 1}, size_t{368640 + 512},
                       size_t{1474560 + 1}, size_t{4 * 1474560}}) {
    host.image.assign(bytes, 0);
    // Compares addresses: the function has to return a reference to default_diskette itself, not
    // to an equal copy.
    EXPECT_EQ(&diskette_format_of_image(host), &default_diskette) << bytes;
  }
  EXPECT_EQ(default_diskette.sectors, 18);
  EXPECT_EQ(default_diskette.heads, 2);
  EXPECT_EQ(default_diskette.cylinders, 80);
}

struct TableCase {
  const char* name;
  size_t sectors;
  std::vector<uint8_t> table;
};
void PrintTo(const TableCase& c, std::ostream* os) { *os << c.name; }

class ParameterTable : public Disk, public ::testing::WithParamInterface<TableCase> {};

TEST_P(ParameterTable, HoldsTheStandardValuesForTheFormat) {
  use_image(pattern_image(GetParam().sectors));
  insert_diskette(m, diskette_format_of_image(host));
  // Reads the eleven bytes at F000:EFC7 straight from memory, the address that AH = 08h and AH =
  // 18h return.
  std::vector<uint8_t> table(m.mem + 0xFEFC7, m.mem + 0xFEFC7 + 11);
  EXPECT_EQ(table, GetParam().table);
}

// The three rows differ at offsets 4, 5 and 7 alone. Offset 4 is the sectors per track: 09h, 0Fh
// and 12h for 9, 15 and 18.
INSTANTIATE_TEST_SUITE_P(
    Diskettes, ParameterTable,
    ::testing::Values(
        TableCase{"Kb360", 720, {0xDF, 0x02, 0x25, 0x02, 0x09, 0x2A, 0xFF, 0x50, 0xF6, 0x0F, 0x08}},
        TableCase{
            "Mb1_2", 2400, {0xDF, 0x02, 0x25, 0x02, 0x0F, 0x1B, 0xFF, 0x54, 0xF6, 0x0F, 0x08}},
        TableCase{
            "Mb1_44", 2880, {0xDF, 0x02, 0x25, 0x02, 0x12, 0x1B, 0xFF, 0x6C, 0xF6, 0x0F, 0x08}}),
    case_name);

TEST_F(Disk, ResetSucceeds) {
  // The 12h in AL has no meaning to a reset and is expected back unchanged.
  request(0x00, 0x12, 0, 0, 0);
  m.CF = 1;
  m.mem[diskette_status] = 0x10;
  GuestState want = state();
  answered(want, 0x00);
  call(0x13);
  expect_state(want);
}

TEST_F(Disk, LastStatusIsTheStatusOfTheCallBefore) {
  request(0x02, 1, 0, 0, 19, 0x0000, 0x0600);  // sector 19: not found
  call(0x13);
  request(0x01, 0x33, 0, 0, 0);
  GuestState want = state();
  // The snapshot already holds 04h at 0441h from the failed read, so only AH and CF need setting.
  // Asking for the status must not clear it.
  set_byte(want, AH, 0x04);
  set_flag(want, cf_bit, true);
  call(0x13);
  expect_state(want);
  // A successful call makes the last status 00h again, and AH = 01h then succeeds.
  request(0x00, 0, 0, 0, 0);
  call(0x13);
  request(0x01, 0x33, 0, 0, 0);
  call(0x13);
  // AL comes back as the 33h that was passed in; the status goes into AH alone.
  EXPECT_EQ(m.regs[AX], 0x0033);
  EXPECT_EQ(m.CF, 0);
}

TEST_F(Disk, VerifyChecksTheAddressAndMovesNothing) {
  std::memset(m.mem + 0x600, 0x5A, 2 * sector_size);
  // Sectors 17 and 18 of the last track are image sectors 2878 and 2879, so the range ends exactly
  // at the end of the diskette. The buffer of 5Ah bytes does not match them, yet the call
  // succeeds: the data is not compared.
  request(0x04, 2, 79, 1, 17, 0x0000, 0x0600);
  m.CF = 1;
  GuestState want = state();
  answered(want, 0x00);
  call(0x13);
  expect_state(want);
  EXPECT_EQ(file_bytes(), pattern_image(image_sectors));
}

TEST_F(Disk, FormatFillsEverySectorOfTheTrackAndNoOther) {
  // CL is 0 here, which a read or write would reject: formatting takes a whole track and does not
  // look at the sector number.
  request(0x05, 18, 3, 1, 0, 0x0000, 0x0600);
  GuestState want = state();
  answered(want, 0x00);
  call(0x13);
  expect_state(want);
  std::vector<uint8_t> expected = pattern_image(image_sectors);
  // Cylinder 3, head 1 starts at image sector 3 * 36 + 18 = 126, so sectors 126-143 become F6h,
  // the byte that also stands at offset 8 of the parameter tables above.
  std::fill_n(expected.begin() + (3 * 36 + 18) * sector_size, 18 * sector_size, 0xF6);
  EXPECT_EQ(file_bytes(), expected);

  request(0x05, 18, 80, 0, 0, 0x0000, 0x0600);
  call(0x13);
  EXPECT_EQ(byte_reg(m, AH), 0x04);
  EXPECT_EQ(m.CF, 1);
  // Track 0 is a valid address, so the failure that follows can come from the write protection
  // alone.
  host.image_writable = false;
  request(0x05, 18, 0, 0, 0, 0x0000, 0x0600);
  call(0x13);
  EXPECT_EQ(byte_reg(m, AH), 0x03);  // write-protected
  // Still the result of the first format: neither failing call may have changed the image.
  EXPECT_EQ(file_bytes(), expected);
}

TEST_F(Disk, ChangeLineSaysTheDisketteWasNotChanged) {
  request(0x16, 0x12, 0, 0, 0);
  m.CF = 1;
  GuestState want = state();
  answered(want, 0x00);
  call(0x13);
  expect_state(want);
}

// AH = 17h names a drive and media type, AH = 18h the media by its last cylinder and sectors
// per track: the diskette's own is accepted, any other is "media type not found".
struct MediaCase {
  const char* name;
  size_t sectors;  // of the image
  // AH = 17h cases give a type in AL and leave CH and CL at 0; AH = 18h cases give the last
  // cylinder in CH and the sectors in CL.
  uint8_t ah, al, ch, cl;
  uint8_t status;
};
void PrintTo(const MediaCase& c, std::ostream* os) { *os << c.name; }

class DiskMedia : public Disk, public ::testing::WithParamInterface<MediaCase> {};

TEST_P(DiskMedia, AcceptsTheDiskettesOwnTypeOnly) {
  const MediaCase& c = GetParam();
  use_image(pattern_image(c.sectors));
  insert_diskette(m, diskette_format_of_image(host));
  m.regs[AX] = static_cast<uint16_t>(c.ah << 8 | c.al);
  m.regs[CX] = static_cast<uint16_t>(c.ch << 8 | c.cl);
  m.regs[DX] = 0x0000;
  load_segment(m, ES, 0x1234);
  m.regs[DI] = 0x5678;
  GuestState want = state();
  answered(want, c.status);
  // An accepted AH = 18h also returns the parameter table in ES:DI. For AH = 17h or a refusal,
  // ES:DI must keep the 1234h:5678h set above.
  if (c.ah == 0x18 && c.status == 0) {
    want.selectors[ES] = 0xF000;
    want.regs[DI] = 0xEFC7;
  }
  call(0x13);
  expect_state(want);
}

// The last case has CL = 52h: sector count 18 with bit 6, which is cylinder bit 8, so it names
// cylinder 256 + 79 = 335 and not 79.
INSTANTIATE_TEST_SUITE_P(
    Types, DiskMedia,
    ::testing::Values(MediaCase{"SetTypeOf360KbOn360Kb", 720, 0x17, 0x01, 0, 0, 0x00},
                      MediaCase{"SetTypeOf720KbOn720Kb", 1440, 0x17, 0x04, 0, 0, 0x00},
                      MediaCase{"SetTypeOf1_2MbOn1_2Mb", 2400, 0x17, 0x03, 0, 0, 0x00},
                      MediaCase{"SetTypeOf360KbOn1_44Mb", 2880, 0x17, 0x01, 0, 0, 0x0C},
                      MediaCase{"SetTypeOf720KbOn360Kb", 720, 0x17, 0x04, 0, 0, 0x0C},
                      MediaCase{"SetMediaOf1_44MbOn1_44Mb", 2880, 0x18, 0, 79, 18, 0x00},
                      MediaCase{"SetMediaOf720KbOn720Kb", 1440, 0x18, 0, 79, 9, 0x00},
                      MediaCase{"SetMediaOf2_88MbOn2_88Mb", 5760, 0x18, 0, 79, 36, 0x00},
                      MediaCase{"SetMediaOf720KbOn1_44Mb", 2880, 0x18, 0, 79, 9, 0x0C},
                      MediaCase{"SetMediaWithCylinderHighBitsIsAnother", 2880, 0x18, 0, 79,
                                0x40 | 18, 0x0C}),
    case_name);

TEST_F(Disk, DiskTypeIsADisketteWithoutChangeLine) {
  request(0x15, 0x12, 0, 0, 0);
  m.CF = 1;
  GuestState want = state();
  // AH is a drive type here and not a status, so CF is clear with AH = 01h and the byte at 0441h
  // must stay as it was. That is why answered() is not used.
  set_byte(want, AH, 0x01);
  set_flag(want, cf_bit, false);
  call(0x13);
  expect_state(want);
}

TEST_F(Disk, RequestsNotProvidedAreABadCommand) {
  // An int, because a uint8_t could never reach 256 and the loop would not end.
  for (int ah = 0; ah < 256; ++ah) {
    // The requests that do exist: 00h-05h, 08h and 15h-18h. A newly supported one has to be added
    // here.
    if (ah <= 0x05 || ah == 0x08 || (ah >= 0x15 && ah <= 0x18)) continue;
    request(static_cast<uint8_t>(ah), 1, 0, 0, 1, 0x0000, 0x0600);
    m.CF = 0;
    GuestState want = state();
    answered(want, 0x01);
    call(0x13);
    expect_state(want);
    // Stops at the first wrong request, names it, and saves repeating the failure for the rest of
    // the 245 values tried.
    if (HasFailure()) {
      ADD_FAILURE() << "AH = " << ah;
      return;
    }
  }
}

TEST_F(Disk, WrittenSectorsAreInTheImageWhenTheCallReturns) {
  for (size_t i = 0; i < 3 * sector_size; ++i)
    m.mem[0x30000 + i] = static_cast<uint8_t>(i * 13 + 1);
  request(0x03, 3, 0, 1, 18, 0x3000, 0x0000);  // runs on to cylinder 1, head 0, sectors 1-2
  GuestState want = state();
  answered(want, 0x00);
  call(0x13);
  expect_state(want);  // AX 0003h, CF = 0, memory as it was

  std::vector<uint8_t> expected = pattern_image(image_sectors);
  // Head 1, sector 18 of cylinder 0 is image sector 35, so the data covers image sectors 35-37.
  std::memcpy(expected.data() + 35 * sector_size, m.mem + 0x30000, 3 * sector_size);
  EXPECT_EQ(file_bytes(), expected);
}

TEST_F(Disk, SectorWrittenThenReadBackOnTheSameStream) {
  std::memset(m.mem + 0x8000, 0xA5, sector_size);
  request(0x03, 1, 10, 1, 7, 0x0800, 0x0000);
  call(0x13);
  // The same sector number on the other head, image sector 366 as against 384. Reading it between
  // the write and the read-back makes the host image position move away and back.
  request(0x02, 1, 10, 0, 7, 0x0900, 0x0000);
  call(0x13);
  request(0x02, 1, 10, 1, 7, 0x0A00, 0x0000);
  call(0x13);
  expect_sectors_at(0x9000, 10 * 36 + 6, 1);
  EXPECT_EQ(std::memcmp(m.mem + 0xA000, m.mem + 0x8000, sector_size), 0);
  EXPECT_EQ(m.CF, 0);
}

TEST_F(Disk, WriteBeyondTheEndOfAShortImageLengthensIt) {
  // One sector of data behind the unchanged 1.44 MB geometry, so cylinder 1 is still a valid
  // address.
  use_image(pattern_image(1));
  std::memset(m.mem + 0x8000, 0x77, sector_size);
  request(0x03, 1, 1, 0, 1, 0x0800, 0x0000);
  call(0x13);
  EXPECT_EQ(m.CF, 0);
  std::vector<uint8_t> bytes = file_bytes();
  // Cylinder 1, head 0, sector 1 is image sector 36, so the file must grow to 37 sectors. ASSERT
  // stops here on a shorter file, as the iterator below would run past its end.
  ASSERT_EQ(bytes.size(), 37 * sector_size);
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 36 * sector_size, bytes.end()),
            std::vector<uint8_t>(sector_size, 0x77));
}

TEST_F(Disk, ShortReadSucceedsWithTheSectorsMovedAndLeavesTheRestOfTheBuffer) {
  use_image(pattern_image(2));
  std::memset(m.mem + 0x8000, 0xCC, 3 * sector_size);
  // Asks for image sectors 1-3, of which only sector 1 exists.
  request(0x02, 3, 0, 0, 2, 0x0800, 0x0000);
  GuestState want = state();
  put_pattern(want, 0x8000, 1, 1);
  // AL drops from the 3 requested to the 1 moved, although the call reports success.
  want.regs[AX] = 0x0001;
  answered(want, 0x00);
  call(0x13);
  expect_state(want);  // CF = 0, the two sectors the image lacks untouched
}

// A transfer that the host fails: CF = 1, a PC status in AH and the whole sectors moved before
// the failure in AL. The bytes that did move are in the buffer or in the image; nothing else
// changes.
// What the guest asks and how the host's image behaves meanwhile.
struct FaultyRequest {
  // Chooses AH = 03h over 02h, and whether the faults are given to the host's writes or reads.
  bool write;
  uint8_t count;
  ImageFaults faults;
  bool read_only_image = false;
};

// What the guest sees: success, or CF = 1 with `status` in AH and `sectors_moved` in AL; and
// how many bytes moved into the buffer or into the image.
struct FaultOutcome {
  // When this is false, status and sectors_moved are ignored and AL must keep the requested count.
  bool fails;
  uint8_t status;
  uint8_t sectors_moved;
  // Counted in bytes because the host may stop inside a sector: 768 bytes are one whole sector and
  // half of the next, and AL then says 1.
  size_t bytes_moved;
};

struct HostFault {
  const char* name;
  FaultyRequest request;
  FaultOutcome outcome;
};

// Lets GoogleTest print the case by name; the other case types here do this with PrintTo().
std::ostream& operator<<(std::ostream& os, const HostFault& c) { return os << c.name; }

constexpr bool reading = false, writing = true;
// Stands for no limit in the fault settings.
constexpr size_t all = std::numeric_limits<size_t>::max();
constexpr FaultOutcome success(size_t bytes) { return {false, 0, 0, bytes}; }

// In the failing cases set up with faults, the first fault number equals bytes_moved, and
// sectors_moved is that number divided by 512 and rounded down: 700 gives 1 and 1100 gives 2. The
// same host error can map to different statuses: EIO is 10h on a read and 20h on a write. The
// hundred-byte cases need 16 pieces for 1536 bytes, so the service has to keep going after short
// transfers.
const HostFault host_faults[] = {
    {"ReadErrorAtOnceIsBadCrc", {reading, 3, {0, EIO, all}}, {true, 0x10, 0, 0}},
    {"ReadErrorAfterOneAndAHalfSectorsCountsOne",
     {reading, 3, {768, EIO, 256}},
     {true, 0x10, 1, 768}},
    {"ReadThatCannotBePositionedIsSectorNotFound",
     {reading, 1, {0, ESPIPE, all}},
     {true, 0x04, 0, 0}},
    {"ReadInPiecesOfAHundredBytesSucceeds", {reading, 3, {all, 0, 100}}, success(1536)},
    {"WriteWithNoSpaceAtOnceIsControllerFailure",
     {writing, 2, {0, ENOSPC, all}},
     {true, 0x20, 0, 0}},
    {"ShortWriteThenNoSpaceCountsTheWholeSectorsWritten",
     {writing, 2, {700, ENOSPC, all}},
     {true, 0x20, 1, 700}},
    {"ShortWriteThenNothingMovedIsControllerFailure",
     {writing, 3, {1100, 0, 300}},
     {true, 0x20, 2, 1100}},
    {"WriteErrorAfterTwoSectorsCountsTwo", {writing, 3, {1024, EIO, all}}, {true, 0x20, 2, 1024}},
    {"WriteOverQuotaIsControllerFailure", {writing, 1, {0, EDQUOT, all}}, {true, 0x20, 0, 0}},
    {"WritePastTheLargestFileIsSectorNotFound",
     {writing, 2, {512, EFBIG, all}},
     {true, 0x04, 1, 512}},
    {"WriteInPiecesOfAHundredBytesSucceeds", {writing, 3, {all, 0, 100}}, success(1536)},
    {"WriteOnAReadOnlyFileSystemIsWriteProtected",
     {writing, 1, {0, EROFS, all}},
     {true, 0x03, 0, 0}},
    {"WriteToAnImageOpenedForReadingIsWriteProtected", {writing, 4, {}, true}, {true, 0x03, 0, 0}},
};

class DiskHostFault : public Disk, public ::testing::WithParamInterface<HostFault> {};

TEST_P(DiskHostFault, AnswersThePcWayAndMovesOnlyWhatTheHostMoved) {
  const FaultyRequest& r = GetParam().request;
  const FaultOutcome& o = GetParam().outcome;
  constexpr size_t first = 2 * 36 + 4;  // cylinder 2, head 0, sector 5
  (r.write ? host.write_faults : host.read_faults) = r.faults;
  host.image_writable = !r.read_only_image;
  for (size_t i = 0; i < r.count * sector_size; ++i)
    m.mem[0x20000 + i] = static_cast<uint8_t>(i * 5 + 3);
  request(r.write ? 0x03 : 0x02, r.count, 2, 0, 5, 0x2000, 0x0000);
  // Starts CF at the opposite of what is expected, so the service has to set or clear it itself.
  m.CF = o.fails ? 0 : 1;
  GuestState want = state();
  std::vector<uint8_t> image = pattern_image(image_sectors);
  // A write changes the expected image and a read the expected memory, and in both cases only the
  // bytes the host moved. The buffer was filled before the snapshot, so its remainder must still
  // hold the old bytes.
  for (size_t i = 0; i < o.bytes_moved; ++i) {
    if (r.write)
      image[first * sector_size + i] = m.mem[0x20000 + i];
    else
      want.mem[0x20000 + i] = image[first * sector_size + i];
  }
  if (o.fails) set_byte(want, AL, o.sectors_moved);
  answered(want, o.fails ? o.status : 0x00);

  call(0x13);
  expect_state(want);
  EXPECT_EQ(file_bytes(), image);
  EXPECT_EQ(host.output, "") << "a disk failure is the guest's to report";
}

INSTANTIATE_TEST_SUITE_P(Failures, DiskHostFault, ::testing::ValuesIn(host_faults),
                         [](const auto& info) { return std::string(info.param.name); });

// The buffer of AL sectors at ES:BX must lie inside the 1 MiB + 64 KiB of the machine; a
// request whose buffer would run past it is refused whole, with the boundary status 09h.
TEST_F(Disk, BufferRunningPastTheEndOfMemoryIsRefused) {
  std::memset(m.mem + 0x100000, 0x3C, 0x10000);
  for (uint8_t ah : {0x02, 0x03}) {
    request(ah, 0x81, 0, 0, 1, 0xFFFF, 0x0010);  // 10200h bytes from linear 100000h
    GuestState want = state();
    // The first 80h sectors would have fitted, but none may be moved, and AL is expected to keep
    // its 81h.
    answered(want, 0x09);
    call(0x13);
    expect_state(want);
    request(ah, 1, 0, 0, 1, 0xFFFF, 0xFE11);  // the last byte would be linear 110000h
    want = state();
    answered(want, 0x09);
    call(0x13);
    expect_state(want);
  }
  EXPECT_EQ(file_bytes(), pattern_image(image_sectors));
}

TEST_F(Disk, BufferEndingAtTheLastByteOfMemoryIsServed) {
  // 80h sectors are 10000h bytes, which exactly fill the last 64 KiB; one more is refused in the
  // test above.
  request(0x02, 0x80, 0, 0, 1, 0xFFFF, 0x0010);  // linear 100000h-10FFFFh
  GuestState want = state();
  put_pattern(want, 0x100000, 0, 0x80);
  answered(want, 0x00);
  call(0x13);
  expect_state(want);
  request(0x03, 1, 0, 0, 1, 0xFFFF, 0xFE10);  // linear 10FE00h-10FFFFh, image sector 127
  call(0x13);
  EXPECT_EQ(m.CF, 0);
  std::vector<uint8_t> expected = pattern_image(image_sectors);
  // The write takes its data from the last 512 bytes of that buffer, which the read filled with
  // image sector 127, so image sector 0 becomes a copy of it.
  for (size_t k = 0; k < sector_size; ++k) expected[k] = pattern(127, k);
  EXPECT_EQ(file_bytes(), expected);
}

}  // namespace
}  // namespace tty86::testing
