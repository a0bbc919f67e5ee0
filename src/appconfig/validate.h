// Validator and reload commands of a file app: split at white space and run without a shell.
#pragma once

#include <string>
#include <string_view>

#include "platform/error.h"

namespace korvane::appconfig {

// Runs the validator with every "{CONFIG_FILE}" replaced by `path`, its output (stdout and
// stderr together) gathered. Fails with "validator exit %d: %s" (-1 when it could not start or
// was killed by a signal) or "empty validator command".
Status validateConfig(std::string_view validator, const std::string& path);

// Runs the reload command with its output discarded. Fails with the runner's description
// ("exit status N", "signal: NAME", or why it could not start) or "empty reload command".
Status executeReload(std::string_view command);

}  // namespace korvane::appconfig
