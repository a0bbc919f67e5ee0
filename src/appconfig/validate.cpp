/*
 * Runs a file app's validator and reload commands as child processes, with the command text split
 * at white space and no shell involved. validateConfig puts the path into the text before
 * splitting, gathers stdout and stderr into one capture, and writes the exit code and that output
 * into the failure message. executeReload splits the command as written and passes on the runner's
 * own error or end description.
 */
#include "appconfig/validate.h"

#include "platform/process.h"
#include "platform/text.h"

namespace korvane::appconfig {
namespace {

// Every occurrence is replaced, left to right, and a replacement is never rescanned. For example,
// "{CONFIG_FILE}{CONFIG_FILE}" with "/p" gives "/p/p".
std::string replaceAll(std::string_view text, std::string_view what, std::string_view with) {
  std::string out;
  for (size_t at; (at = text.find(what)) != std::string_view::npos;) {
    out.append(text.substr(0, at)).append(with);
    text.remove_prefix(at + what.size());
  }
  return out.append(text);
}

}  // namespace

Status validateConfig(std::string_view validator, const std::string& path) {
  ProcessSpec spec;
  // Because the path is substituted before splitting, a path such as "/a b" turns into two
  // arguments.
  spec.argv = splitFields(replaceAll(validator, "{CONFIG_FILE}", path));
  if (spec.argv.empty()) return fail("empty validator command");
  spec.stdoutMode = OutputMode::Capture;
  spec.stderrMode = OutputMode::ToStdout;
  auto run = runProcess(spec);
  if (!run) return fail("validator exit -1: ");
  if (run->success()) return {};
  return fail("validator exit " + std::to_string(run->exitCode) + ": " + run->out);
}

Status executeReload(std::string_view command) {
  ProcessSpec spec;
  spec.argv = splitFields(command);
  if (spec.argv.empty()) return fail("empty reload command");
  auto run = runProcess(spec);
  if (!run) return std::unexpected(std::move(run.error()));
  if (run->success()) return {};
  return fail(run->describeEnd());
}

}  // namespace korvane::appconfig
