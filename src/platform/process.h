// Runs a child program: an argument vector (never a shell), standard input from /dev/null,
// standard output and standard error each discarded, captured, or gathered into one capture.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/error.h"

namespace korvane {

enum class OutputMode {
  Discard,   // connected to /dev/null
  Capture,   // gathered into the result
  ToStdout,  // standard error only: gathered with standard output, in the order written
};

struct ProcessSpec {
  // argv[0] is the program: looked up in the PATH folders when it holds no "/".
  std::vector<std::string> argv;
  // The child's whole environment as "NAME=value" entries; unset = this process's environment.
  std::optional<std::vector<std::string>> env;
  std::string workDir;  // empty = this process's working folder
  OutputMode stdoutMode = OutputMode::Discard;
  OutputMode stderrMode = OutputMode::Discard;
};

struct ProcessResult {
  int exitCode = -1;  // 0..255 when the program ended normally, else -1
  int signal = 0;     // the signal that ended it, else 0
  std::string out;    // captured standard output (with standard error when merged)
  std::string err;    // captured standard error

  bool success() const { return signal == 0 && exitCode == 0; }
  // "exit status N" or "signal: NAME".
  std::string describeEnd() const;
};

// Starts the program and waits for it to end; no time limit. An error means the program
// did not start (not found, not executable, bad working folder, ...); its text names the
// program and the reason.
Result<ProcessResult> runProcess(const ProcessSpec& spec);

// The usual lower-case description of a signal ("killed", "terminated",
// "segmentation fault"); "signal N" for one without a name.
std::string signalName(int sig);

}  // namespace korvane
