// The command handlers. Each reads its own flags by long name from the command it was invoked
// for, writes progress to ctx.out and returns success or an error (which the shell prints).
#pragma once

#include <ostream>

#include "platform/error.h"
#include "platform/http.h"
#include "settings.h"

namespace korvane::cli {
class Command;
}

namespace korvane {

struct Context {
  Settings& settings;
  std::ostream& out;
  HttpClient& http;  // connects on first use; one per process
};

Status runOnboard(Context& ctx, const cli::Command& cmd);
Status runSync(Context& ctx, const cli::Command& cmd);
Status runStatus(Context& ctx, const cli::Command& cmd);
Status runVerify(Context& ctx, const cli::Command& cmd);
Status runRevoke(Context& ctx, const cli::Command& cmd);
Status runUUID(Context& ctx, const cli::Command& cmd);
Status runAppSync(Context& ctx, const cli::Command& cmd);
Status runAppList(Context& ctx, const cli::Command& cmd);

}  // namespace korvane
