// The command line against the program's real command tree: selecting the command and
// parsing its flags (no handler is run). Input: arguments separated by NUL bytes.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "cli/command.h"
#include "commands/tree.h"
#include "fuzz/fuzz_check.h"
#include "platform/http.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> args;
  std::string word;
  for (char c : korvane::fuzz::asText(data, size)) {
    if (c == '\0') {
      args.push_back(std::move(word));
      word.clear();
      if (args.size() > 32) return 0;
    } else {
      word.push_back(c);
    }
  }
  args.push_back(std::move(word));

  korvane::Settings settings;
  settings.defaultLocalPath = settings.localPath = "/nonexistent/korvane-fuzz";
  std::ostringstream out;
  korvane::HttpClient http;  // never used: no handler runs
  korvane::Context ctx{settings, out, http};
  auto root = korvane::buildCommandTree(ctx);
  root->initDefaultCommands();
  auto found = root->find(args);
  if (found.cmd == nullptr) return 0;
  found.cmd->ensureHelpFlag();
  std::vector<std::string> positional;
  if (found.cmd->parseFlags(found.args, positional)) {
    for (auto* flag : found.cmd->allFlags()) (void)found.cmd->changed(flag->name);
  }
  (void)found.cmd->helpText();
  return 0;
}
