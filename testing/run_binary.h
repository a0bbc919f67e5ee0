// Runs the built korvanectl for end-to-end tests: explicit arguments, a minimal explicit
// environment (PATH plus what the test sets) and working folder; gathers exit status,
// standard output and standard error separately.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace korvane::testing {

struct BinaryRun {
  std::vector<std::string> args;              // arguments after the program name
  std::map<std::string, std::string> env;     // added to PATH; HOME etc. only when set here
  std::string cwd;                            // empty = the test's working folder
  std::string program;                        // empty = the built korvanectl (KORVANECTL_BIN)
};

struct BinaryResult {
  int status = -1;  // exit status, or -1 when it did not start or ended by a signal
  int signal = 0;
  std::string out;
  std::string err;
};

// Runs run.program (or, when empty, the file named by the environment variable
// KORVANECTL_BIN). Throws std::runtime_error when the program cannot be started.
BinaryResult runBinary(const BinaryRun& run);

#ifdef KORVANECTL_BIN
// The built korvanectl (the e2e test binaries know its path).
inline BinaryResult runKorvanectl(BinaryRun run) {
  if (run.program.empty()) run.program = KORVANECTL_BIN;
  return runBinary(run);
}

// Shorthand: runs the built korvanectl with args and env, in the test's working folder.
inline BinaryResult runKorvanectl(const std::vector<std::string>& args,
                                  const std::map<std::string, std::string>& env = {}) {
  return runBinary(BinaryRun{args, env, "", KORVANECTL_BIN});
}
#endif

}  // namespace korvane::testing
