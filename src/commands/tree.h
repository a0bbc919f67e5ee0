// The korvanectl command tree: every command, flag and help text, wired to the handlers.
#pragma once

#include <memory>

#include "cli/command.h"
#include "commands/handlers.h"

namespace korvane {

// Builds the tree. `--local-path` is bound to ctx.settings.localPath (default
// ctx.settings.defaultLocalPath); handlers run with ctx. ctx must outlive the tree.
std::unique_ptr<cli::Command> buildCommandTree(Context& ctx);

}  // namespace korvane
