// The floppy image file: a regular file, opened for update when it can be and for reading alone
// when it cannot (a write-protected diskette), and held for the whole run under locks that both
// flock(2) users and programs using open-file-description locks (such as QEMU) see, so that no
// two programs write to one image at the same time. Sectors move with positioned reads and
// writes on the descriptor.
#pragma once

#include <cstdint>

#include "host/host.h"

namespace tty86 {

class ImageFile {
 public:
  ImageFile() = default;
  ~ImageFile();
  ImageFile(const ImageFile&) = delete;
  ImageFile& operator=(const ImageFile&) = delete;

  // Opens the image at `path` and takes its locks: exclusive for an image opened for update,
  // shared for one opened for reading. Null on success, else why not: the error's own text
  // ("No such file or directory", "Is a directory"), "not a regular file", or "in use by
  // another program" when another process holds a lock on it. The locks last until the
  // descriptor is closed.
  const char* open(const char* path);
  // Takes `fd`, already open, as the image; `writable` says whether it accepts writes.
  void adopt(int fd, bool writable);

  bool writable() const { return writable_; }
  // One pread(2) or pwrite(2), repeated when a signal interrupts it.
  Transfer read(uint64_t offset, uint8_t* to, size_t length) const;
  Transfer write(uint64_t offset, const uint8_t* from, size_t length) const;

 private:
  void close();
  int fd_ = -1;
  bool writable_ = false;
};

}  // namespace tty86
