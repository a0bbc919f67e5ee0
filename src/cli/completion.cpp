#include "cli/completion.h"

namespace korvane::cli {

namespace {
constexpr const char* kShells[] = {"bash", "zsh", "fish", "powershell"};
}

void addCompletionCommand(Command& root) {
  for (Command* c : root.commands())
    if (c->name() == "completion") return;
  auto completion = std::make_unique<Command>(
      "completion", "Generate the autocompletion script for the specified shell",
      "Generate the autocompletion script for " + root.name() +
          " for the specified shell.\nSee each sub-command's help for details on how to use "
          "the generated script.\n");
  completion->setArgsRule(ArgsRule::None);
  for (const char* shell : kShells) {
    std::string name = shell;
    Command& sub = completion->addCommand(
        name, "Generate the autocompletion script for " + name,
        [name](Command&, const std::vector<std::string>&) -> Status {
          return fail("the " + name + " completion script is not built yet");
        });
    sub.setArgsRule(ArgsRule::None);
    sub.addBoolFlag("no-descriptions", 0, "disable completion descriptions");
  }
  root.addCommand(std::move(completion));
}

Command& addCompleteRequestCommand(Command& root) {
  auto cmd = std::make_unique<Command>(
      "__complete [command-line]",
      "Request shell completion choices for the specified command-line");
  cmd->addAlias("__completeNoDesc");
  cmd->setHidden(true);
  cmd->setDisableFlagParsing(true);
  cmd->setHandler([](Command&, const std::vector<std::string>&) -> Status {
    return fail("shell completion is not built yet");
  });
  return root.addCommand(std::move(cmd));
}

}  // namespace korvane::cli
