/*
 * Checks the onboarded device against the server: it loads the record, requires a non-empty token,
 * sends the device UUID and token to the onboard API URL through verifyDevice, and prints the
 * status that comes back.
 */
#include <ostream>

#include "commands/handlers.h"
#include "device/config.h"
#include "registration/client.h"

namespace korvane {

Status runVerify(Context& ctx, const cli::Command&) {
  auto config = loadConfig(ctx.settings);
  if (!config) return std::unexpected(config.error());
  if (!*config || (*config)->Token.empty())
    return fail("device not onboarded. Run `korvanectl onboard` first");
  const Config& device = **config;

  ctx.out << "Verifying device: " << device.DeviceUUID << "..." << std::endl;
  auto status = verifyDevice(ctx.http, ctx.settings.onboardAPIURL, device.DeviceUUID, device.Token);
  if (!status) return std::unexpected(status.error());

  ctx.out << "Device verified successfully!\n"
          << "  Status: " << *status << "\n";
  return {};
}

}  // namespace korvane
