// Shell completion for a command tree: the "completion" command with one subcommand per
// shell that prints a completion script, and the hidden request command the scripts call.
#pragma once

#include "cli/command.h"

namespace korvane::cli {

// Adds "completion" with its bash, zsh, fish and powershell subcommands to the root, unless
// the root already has a command of that name.
void addCompletionCommand(Command& root);

// Adds the hidden "__complete" command (second name "__completeNoDesc") and returns it.
Command& addCompleteRequestCommand(Command& root);

}  // namespace korvane::cli
