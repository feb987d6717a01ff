// What tty86 accepts as its image, tested on the program itself: which paths and files boot,
// which end with the can-not-open line and why, the read-only image that boots as a
// write-protected diskette, and the locks it holds on the image.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <ostream>
#include <string>
#include <thread>

#include "support/case_names.h"
#include "support/process.h"

namespace tty86::testing {
namespace {

constexpr size_t floppy_size = 1474560;
// JMP FAR 0000:0000: the run ends at once with status 0.
const std::string jump_to_stop("\xEA\x00\x00\x00\x00", 5);
// A guest that runs until it is killed: its own IRET in vectors 08h and 09h, then JMP $.
const std::string spin(
    "\xC7\x06\x20\x00\x0E\x7C"  // 7C00 mov word [0020h], 7C0Eh
    "\xC7\x06\x24\x00\x0E\x7C"  // 7C06 mov word [0024h], 7C0Eh
    "\xEB\xFE"                  // 7C0C jmp $
    "\xCF",                     // 7C0E iret
    15);

class Scratch {
 public:
  Scratch() {
    char tmpl[] = "/tmp/tty86-image-XXXXXX";
    dir_ = mkdtemp(tmpl);
    chmod(dir_.c_str(), 0755);  // reachable by the unprivileged user too
  }
  // A directory a case closed to its owner is opened again first, so that it can go.
  ~Scratch() { std::system(("chmod -R u+rwx '" + dir_ + "'; rm -rf '" + dir_ + "'").c_str()); }
  const std::string& dir() const { return dir_; }
  std::string file(const std::string& name, const std::string& bytes) const {
    std::string path = dir_ + "/" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

 private:
  std::string dir_;
};

std::string contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string boot_image(const std::string& code, size_t size) {
  std::string bytes(size, '\0');
  bytes.replace(0, std::min(code.size(), size), code.substr(0, size));
  return bytes;
}

struct ImageCase {
  const char* name;
  // Makes the path to hand to tty86 inside the scratch directory.
  std::function<std::string(const Scratch&)> make;
  bool drop_root;
  const char* why;  // the end of the can-not-open line, or null when the image boots
};

std::ostream& operator<<(std::ostream& os, const ImageCase& c) { return os << c.name; }

const ImageCase image_cases[] = {
    {"Directory", [](const Scratch& s) { return s.dir(); }, false, "Is a directory"},
    {"MissingFileWithSpacesAndNonAsciiBytes",
     [](const Scratch& s) { return s.dir() + "/no such \xc3\xa9\xff.img"; }, false,
     "No such file or directory"},
    {"MissingFileWithAPathOf3000Bytes",
     [](const Scratch& s) { return s.dir() + "/" + std::string(3000, 'p'); }, false,
     "File name too long"},
    {"FileWithoutWritePermissionBootsWriteProtected",
     [](const Scratch& s) {
       std::string path = s.file("ro.img", boot_image(jump_to_stop, floppy_size));
       chmod(path.c_str(), 0444);
       return path;
     },
     true, nullptr},
    {"FileWithoutAnyPermission",
     [](const Scratch& s) {
       std::string path = s.file("none.img", boot_image(jump_to_stop, floppy_size));
       chmod(path.c_str(), 0);
       return path;
     },
     true, "Permission denied"},
    {"FileInDirectoryTheUserCannotSearch",
     [](const Scratch& s) {
       mkdir((s.dir() + "/closed").c_str(), 0700);
       std::string path = s.file("closed/a.img", boot_image(jump_to_stop, floppy_size));
       chmod((s.dir() + "/closed").c_str(), 0);  // closed to its owner too, unless root
       return path;
     },
     true, "Permission denied"},
    {"Fifo",
     [](const Scratch& s) {
       std::string path = s.dir() + "/fifo";
       mkfifo(path.c_str(), 0666);
       return path;
     },
     false, "not a regular file"},
    {"CharacterDevice", [](const Scratch&) { return std::string("/dev/null"); }, false,
     "not a regular file"},
    {"HundredBytes",
     [](const Scratch& s) { return s.file("short.img", boot_image(jump_to_stop, 100)); }, false,
     nullptr},
    {"FloppyPlusOneByte",
     [](const Scratch& s) { return s.file("big.img", boot_image(jump_to_stop, floppy_size + 1)); },
     false, nullptr},
    {"PathWithSpacesAndNonAsciiBytes",
     [](const Scratch& s) {
       return s.file("a b \xc3\xa9\xfe.img", boot_image(jump_to_stop, floppy_size));
     },
     false, nullptr},
    {"SymbolicLinkToAnImage",
     [](const Scratch& s) {
       std::string target = s.file("target.img", boot_image(jump_to_stop, floppy_size));
       std::string link = s.dir() + "/link.img";
       symlink(target.c_str(), link.c_str());
       return link;
     },
     false, nullptr},
};

class ImagePath : public ::testing::TestWithParam<ImageCase> {};

TEST_P(ImagePath, BootsOrEndsWithTheCanNotOpenLine) {
  const ImageCase& c = GetParam();
  Scratch scratch;
  std::string path = c.make(scratch);
  struct stat before {};
  bool existed = stat(path.c_str(), &before) == 0 && S_ISREG(before.st_mode);
  std::string old = existed ? contents(path) : "";

  // The timeout only keeps a start-up that hangs from hanging the suite.
  std::string binary = c.drop_root ? copy_of_tty86(scratch.dir()) : TTY86_BINARY;
  ProcessResult r = run_process({binary, path}, "", 20, c.drop_root);
  EXPECT_EQ(r.signal, 0) << "tty86 was killed: it hung or crashed";
  EXPECT_EQ(r.exit_status, c.why != nullptr ? 1 : 0);
  EXPECT_EQ(r.err, c.why != nullptr ? "can not open: " + path + ": " + c.why + "\n" : "");
  EXPECT_EQ(r.out, "");
  if (existed) {
    EXPECT_EQ(contents(path), old) << "the image must be left as it was";
  }
}

INSTANTIATE_TEST_SUITE_P(Images, ImagePath, ::testing::ValuesIn(image_cases), case_name);

// Booted, an empty image would run zeros up to offset FFFFh, wrap to 0000:0000 and pass.
TEST(EmptyImage, IsRefusedAtStart) {
  Scratch scratch;
  std::string path = scratch.file("empty.img", "");
  ProcessResult r = run_process({TTY86_BINARY, path}, "");
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.err, "empty image: " + path + "\n");
  EXPECT_EQ(r.out, "");
}

// A tty86 started in the background on `path`, killed when the test ends.
class Background {
 public:
  explicit Background(const std::string& path) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (int fd : {0, 1, 2}) posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", O_RDWR, 0);
    std::string binary = TTY86_BINARY;
    char* argv[] = {binary.data(), const_cast<char*>(path.c_str()), nullptr};
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv, environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Background() { stop(); }
  bool running() const { return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }
  void stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
};

// Whether another open description of the file finds a lock held on it: by flock, and by an
// open-file-description lock on byte 100, as QEMU tests for one.
struct LocksSeen {
  bool flock_held = false;
  bool ofd_held = false;
};

LocksSeen locks_seen(const std::string& path) {
  LocksSeen seen;
  int fd = open(path.c_str(), O_RDWR);
  if (fd < 0) return seen;
  seen.flock_held = flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  struct flock probe {};
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  probe.l_start = 100;
  probe.l_len = 1;
  seen.ofd_held = fcntl(fd, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
  close(fd);
  return seen;
}

bool locked_elsewhere(const std::string& path) {
  LocksSeen seen = locks_seen(path);
  return seen.flock_held && seen.ofd_held;
}

// Waits (up to a generous limit, not a measured time) until the background tty86 holds its lock.
bool wait_until_locked(const std::string& path, const Background& first) {
  auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < give_up) {
    if (locked_elsewhere(path)) return true;
    if (!first.running()) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

TEST(ImageLock, SecondTty86OnTheSameImageCannotOpenItAndTheFirstRunsOn) {
  Scratch scratch;
  std::string path = scratch.file("shared.img", boot_image(spin, floppy_size));
  Background first(path);
  ASSERT_TRUE(wait_until_locked(path, first));

  ProcessResult second = run_tty86({path});
  EXPECT_EQ(second.exit_status, 1);
  EXPECT_EQ(second.err, "can not open: " + path + ": in use by another program\n");
  EXPECT_TRUE(first.running());

  first.stop();
  EXPECT_FALSE(locked_elsewhere(path)) << "the lock ends with the process";
}

TEST(ImageLock, BothKindsOfLockLastUntilTheProcessEnds) {
  Scratch scratch;
  std::string path = scratch.file("shared.img", boot_image(spin, floppy_size));
  Background first(path);
  ASSERT_TRUE(wait_until_locked(path, first));
  first.stop();
  LocksSeen after = locks_seen(path);
  EXPECT_FALSE(after.flock_held);
  EXPECT_FALSE(after.ofd_held);
}

// A lock that another program holds on the image, taken on a descriptor of the test's own.
struct ForeignLock {
  const char* name;
  std::function<bool(int fd)> take;
};

std::ostream& operator<<(std::ostream& os, const ForeignLock& c) { return os << c.name; }

bool ofd_lock(int fd, short type, off_t start, off_t length) {
  struct flock range {};
  range.l_type = type;
  range.l_whence = SEEK_SET;
  range.l_start = start;
  range.l_len = length;
  return fcntl(fd, F_OFD_SETLK, &range) == 0;
}

const ForeignLock foreign_locks[] = {
    {"ExclusiveFlock", [](int fd) { return flock(fd, LOCK_EX | LOCK_NB) == 0; }},
    {"SharedFlock", [](int fd) { return flock(fd, LOCK_SH | LOCK_NB) == 0; }},
    {"OfdWriteLockOnTheWholeFile", [](int fd) { return ofd_lock(fd, F_WRLCK, 0, 0); }},
    // QEMU's way: shared locks on single bytes past 100 for the permissions it holds.
    {"OfdReadLockOnOneByte", [](int fd) { return ofd_lock(fd, F_RDLCK, 201, 1); }},
};

class ImageLockedElsewhere : public ::testing::TestWithParam<ForeignLock> {};

TEST_P(ImageLockedElsewhere, IsNotTouchedAndBootsOnceLetGo) {
  Scratch scratch;
  std::string image = boot_image(jump_to_stop, floppy_size);
  std::string path = scratch.file("held.img", image);
  int fd = open(path.c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(GetParam().take(fd));

  ProcessResult r = run_tty86({path});
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.err, "can not open: " + path + ": in use by another program\n");
  EXPECT_EQ(contents(path), image);

  close(fd);
  ProcessResult after = run_tty86({path});
  EXPECT_EQ(after.exit_status, 0) << "once the other program lets go, the image boots";
  EXPECT_EQ(after.err, "");
}

INSTANTIATE_TEST_SUITE_P(Locks, ImageLockedElsewhere, ::testing::ValuesIn(foreign_locks),
                         [](const auto& info) { return std::string(info.param.name); });

// A file tty86 may read but not write is a diskette with its write-protect tab open: it
// boots, and a write answers CF = 1, AH = 03h, AL = 0, with the file left as it was.
TEST(ReadOnlyImage, BootsAndEveryWriteIsWriteProtected) {
  Scratch scratch;
  std::string image = contents(std::string(TTY86_GUEST_DIR) + "/writesector.img");
  ASSERT_FALSE(image.empty());
  std::string path = scratch.file("ro.img", image);
  chmod(path.c_str(), 0444);
  ProcessResult r = run_process({copy_of_tty86(scratch.dir()), path}, "", 20, true);
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, std::string("!\x00\x03", 3));
  EXPECT_EQ(contents(path), image);
}

TEST(ReadOnlyImage, WritableImageTakesTheSameWrite) {
  Scratch scratch;
  std::string image = contents(std::string(TTY86_GUEST_DIR) + "/writesector.img");
  std::string path = scratch.file("rw.img", image);
  ProcessResult r = run_tty86({path});
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.out, std::string("+\x01\x00", 3));  // AL = 1 sector written, AH = 00h
  EXPECT_EQ(contents(path).substr(512, 512), image.substr(0, 512));
}

// Under a file size limit (ulimit -f), a write that would lengthen the image past it answers
// the guest AH = 04h, AL = 0, as a sector the diskette does not have; the limit's signal does
// not end the run.
TEST(ImageSizeLimit, WritePastTheLimitIsSectorNotFound) {
  Scratch scratch;
  std::string image = contents(std::string(TTY86_GUEST_DIR) + "/writesector.img");
  ASSERT_EQ(image.size(), 512u);
  std::string path = scratch.file("limited.img", image);
  ProcessResult r = run_process({TTY86_BINARY, path}, "", 20, false, [] {
    signal(SIGXFSZ, SIG_DFL);
    rlimit limit{512, 512};
    setrlimit(RLIMIT_FSIZE, &limit);
  });
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.out, std::string("!\x00\x04", 3));
  EXPECT_EQ(contents(path), image);
}

}  // namespace
}  // namespace tty86::testing
