#include "cli/command.h"
#include "commands/handlers.h"
#include "device/config.h"
#include "device/identity.h"

namespace korvane {

Status runUUID(Context& ctx, const cli::Command& cmd) {
  if (cmd.getBool("show")) {
    auto record = loadConfig(ctx.settings);
    if (!record) return std::unexpected(record.error());
    if (!*record || (*record)->DeviceUUID.empty())
      return fail("no device UUID found. Run `korvanectl onboard` first");
    ctx.out << (*record)->DeviceUUID << "\n";
    return {};
  }
  // A fresh identifier, shown only: nothing is stored and onboarding does not reuse it.
  ctx.out << "Generated device UUID: " << generateUUID() << "\n";
  return {};
}

}  // namespace korvane
