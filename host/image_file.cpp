#include "host/image_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tty86 {

std::FILE* open_image(const char* path) {
  // O_NONBLOCK keeps the open of a FIFO or a device from waiting for a peer; anything that is
  // not a regular file is refused before a byte is read from it.
  int fd = ::open(path, O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
      ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0 ||
      ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return nullptr;
  }
  std::FILE* image = ::fdopen(fd, "r+b");
  if (image == nullptr) ::close(fd);
  return image;
}

}  // namespace tty86
