#include "host/image_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tty86 {

namespace {

constexpr const char* in_use = "in use by another program";

// Both kinds of lock on the whole file, without waiting: flock for other tty86 runs and the
// tools that use it, an open-file-description lock for programs such as QEMU. Null when both
// are held.
const char* take_locks(int fd, bool writable) {
  if (::flock(fd, (writable ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
    return errno == EWOULDBLOCK ? in_use : std::strerror(errno);
  }
  struct flock range {};
  range.l_type = writable ? F_WRLCK : F_RDLCK;
  range.l_whence = SEEK_SET;  // l_start = l_len = 0: the whole file, however long it grows
  if (::fcntl(fd, F_OFD_SETLK, &range) != 0) {
    return errno == EAGAIN || errno == EACCES ? in_use : std::strerror(errno);
  }
  return nullptr;
}

}  // namespace

ImageFile::~ImageFile() { close(); }

void ImageFile::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void ImageFile::adopt(int fd, bool writable) {
  close();
  fd_ = fd;
  writable_ = writable;
}

const char* ImageFile::open(const char* path) {
  close();
  // O_NONBLOCK keeps the open of a FIFO or a device from waiting for a peer; anything that is
  // not a regular file is refused before a byte is read from it.
  constexpr int flags = O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  bool writable = true;
  int fd = ::open(path, O_RDWR | flags);
  if (fd < 0 && (errno == EACCES || errno == EROFS || errno == ETXTBSY)) {
    writable = false;
    fd = ::open(path, O_RDONLY | flags);
  }
  if (fd < 0) return std::strerror(errno);
  // The image is never one of the standard descriptors, even when one of them was closed.
  if (fd <= STDERR_FILENO) {
    int high = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    ::close(fd);
    if (high < 0) return std::strerror(errno);
    fd = high;
  }
  struct stat st;
  const char* why = nullptr;
  if (::fstat(fd, &st) != 0) {
    why = std::strerror(errno);
  } else if (S_ISDIR(st.st_mode)) {
    why = std::strerror(EISDIR);
  } else if (!S_ISREG(st.st_mode)) {
    why = "not a regular file";
  } else if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    why = std::strerror(errno);
  } else {
    why = take_locks(fd, writable);
  }
  if (why != nullptr) {
    ::close(fd);
    return why;
  }
  adopt(fd, writable);
  return nullptr;
}

Transfer ImageFile::read(uint64_t offset, uint8_t* to, size_t length) const {
  for (;;) {
    ssize_t n = ::pread(fd_, to, length, static_cast<off_t>(offset));
    if (n >= 0) return {static_cast<size_t>(n), 0};
    if (errno != EINTR) return {0, errno};
  }
}

Transfer ImageFile::write(uint64_t offset, const uint8_t* from, size_t length) const {
  if (!writable_) return {0, EROFS};
  for (;;) {
    ssize_t n = ::pwrite(fd_, from, length, static_cast<off_t>(offset));
    if (n >= 0) return {static_cast<size_t>(n), 0};
    if (errno != EINTR) return {0, errno};
  }
}

}  // namespace tty86
