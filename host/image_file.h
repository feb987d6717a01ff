// Opening the floppy image: a regular file, opened for update and held under an exclusive lock
// for the whole run, so that no second tty86 (nor any program that honours the lock) writes to it
// at the same time.
#pragma once

#include <cstdio>

namespace tty86 {

// The image at `path` as a stream for update ("r+b"), or null when it does not exist, is not a
// regular file, cannot be opened for reading and writing, or is locked by another process. The
// lock lasts until the process ends.
std::FILE* open_image(const char* path);

}  // namespace tty86
