// tty86-timed REPORT program [argument...]: runs the program on this process's standard
// streams, waits for it and writes one line to the file REPORT: the wall time in seconds from
// fork to reap, the exit status (128 + the signal number when a signal ended it) and the
// child's peak resident set in KiB.
//
// The bench drivers launch every measured run through this small process: a child forked
// straight from the Python interpreter would start as a copy of it, and its peak resident set
// would be the interpreter's.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>

namespace {

double now_seconds() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s REPORT program [argument...]\n", argv[0]);
    return 2;
  }
  std::FILE* report = std::fopen(argv[1], "w");
  if (report == nullptr) {
    std::fprintf(stderr, "can not open: %s\n", argv[1]);
    return 2;
  }
  double start = now_seconds();
  pid_t child = fork();
  if (child == 0) {
    execvp(argv[2], argv + 2);
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (child < 0 || wait4(child, &status, 0, &usage) != child) {
    std::perror("tty86-timed");
    return 2;
  }
  double seconds = now_seconds() - start;
  int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  std::fprintf(report, "%.9f %d %ld\n", seconds, code, usage.ru_maxrss);
  return std::fclose(report) == 0 ? 0 : 2;
}
