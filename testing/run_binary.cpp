/*
 * Builds a process spec from a BinaryRun and runs it with both output streams captured. Any result
 * whose output holds a registered secret is refused with an exception.
 */
#include "testing/run_binary.h"

#include <cstdlib>
#include <stdexcept>

#include "platform/process.h"
#include "testing/secrets.h"

namespace korvane::testing {

namespace {

std::string programOf(const BinaryRun& run) {
  if (!run.program.empty()) return run.program;
  // The order is an explicit program, then a non-empty KORVANECTL_BIN, and otherwise an exception
  // before anything runs.
  if (const char* p = std::getenv("KORVANECTL_BIN"); p != nullptr && *p != '\0') return p;
  throw std::runtime_error("no korvanectl binary given (KORVANECTL_BIN)");
}

}  // namespace

BinaryResult runBinary(const BinaryRun& run) {
  ProcessSpec spec;
  spec.argv.push_back(programOf(run));
  spec.argv.insert(spec.argv.end(), run.args.begin(), run.args.end());

  std::map<std::string, std::string> env;
  const char* path = std::getenv("PATH");
  // Only PATH comes from this process, with a fixed fallback, and run.env may still override it.
  // The map sorts the entries by name.
  env["PATH"] = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  for (const auto& [k, v] : run.env) env[k] = v;
  std::vector<std::string> entries;
  for (const auto& [k, v] : env) entries.push_back(k + "=" + v);
  spec.env = std::move(entries);

  spec.workDir = run.cwd;
  spec.stdoutMode = OutputMode::Capture;
  spec.stderrMode = OutputMode::Capture;

  auto res = runProcess(spec);
  if (!res) throw std::runtime_error("running korvanectl: " + res.error().message);
  BinaryResult out;
  out.status = res->exitCode;
  out.signal = res->signal;
  out.out = std::move(res->out);
  out.err = std::move(res->err);
  // No run may show a token that a fake server handed out, whatever the test checks itself.
  for (const auto* stream : {&out.out, &out.err}) {
    // This throws rather than returning and names the arguments, so a leak fails every caller,
    // even one that ignores the output.
    if (!test::findSecret(*stream).empty()) {
      std::string cmd;
      for (const auto& a : run.args) cmd += " " + a;
      throw std::runtime_error(std::string("korvanectl") + cmd + " printed an access token on " +
                               (stream == &out.out ? "standard output" : "standard error"));
    }
  }
  return out;
}

}  // namespace korvane::testing
