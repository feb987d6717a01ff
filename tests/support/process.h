// Runs the real tty86 binary as a child process with the given arguments and standard input,
// and returns what it wrote and how it ended.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace tty86::testing {

struct ProcessResult {
  int exit_status = -1;  // exit status, or -1 when ended by a signal
  int signal = 0;
  std::string out;
  std::string err;
  double cpu_seconds = 0;  // user and system time the child used
};

// drop_root: when the tests run as root, the child runs as the unprivileged user 65534, with no
// supplementary groups, so file permissions apply to it; argv[0] must then be a file that user
// can reach and execute (see copy_of_tty86()).
// in_child, when set, runs in the child just before it executes argv (to set a limit, say).
// keep_input_open: standard input stays open after the input, so that the child sees no end
// of it (more could come).
ProcessResult run_process(const std::vector<std::string>& argv, const std::string& input,
                          double timeout_seconds = 20, bool drop_root = false,
                          const std::function<void()>& in_child = {}, bool keep_input_open = false);

// A copy of the tty86 binary in `dir`, which must be searchable by everyone, so that a child
// that has dropped root can execute it wherever the build tree lies. Returns its path.
std::string copy_of_tty86(const std::string& dir);

inline ProcessResult run_tty86(const std::vector<std::string>& args, const std::string& input = "",
                               double timeout_seconds = 20) {
  std::vector<std::string> argv{TTY86_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_process(argv, input, timeout_seconds);
}

}  // namespace tty86::testing
