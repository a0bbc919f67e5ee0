/*
 * Handles onboard: refuses when a record with a token exists unless --force is given, requires at
 * least one user identifier, and takes or generates a device ID. It then either prints a dry-run
 * summary or posts to the onboard API and saves the answer as the device record. The dry run stops
 * before the API URL override, the network call and the save.
 */
#include <ostream>

#include "cli/command.h"
#include "commands/handlers.h"
#include "device/config.h"
#include "device/identity.h"
#include "platform/timefmt.h"
#include "registration/client.h"

namespace korvane {

namespace {

// The identifier as "{Email:... Phone:... UserID:...}".
std::string describe(const UserIdentifier& id) {
  // Used only for the dry-run line; empty parts still print, e.g. "{Email:x Phone: UserID:u}".
  return "{Email:" + id.Email + " Phone:" + id.Phone + " UserID:" + id.UserID + "}";
}

}  // namespace

Status runOnboard(Context& ctx, const cli::Command& cmd) {
  Settings& settings = ctx.settings;
  // Filled in before any later step reads the settings, so saving and the final "Local Path" line
  // use the default when --local-path was left empty.
  if (settings.localPath.empty()) settings.localPath = settings.defaultLocalPath;

  const bool force = cmd.getBool("force");
  const bool dryRun = cmd.getBool("dry-run");

  auto existing = loadConfig(settings);
  if (!existing) return std::unexpected(existing.error());
  // A record with an empty token counts as not onboarded, so onboarding goes ahead without
  // --force.
  if (*existing && !(*existing)->Token.empty() && !force)
    return fail("device already onboarded. Use --force to re-onboard");

  UserIdentifier user{cmd.getString("email"), cmd.getString("phone"), cmd.getString("user-id")};
  if (user.Email.empty() && user.Phone.empty() && user.UserID.empty())
    return fail("must provide at least one of --email, --phone, or --user-id");

  std::string deviceID = cmd.getString("device-id");
  // Chosen before the dry-run check, so the dry run shows the same kind of ID a real run would
  // use.
  if (deviceID.empty()) deviceID = generateUUID();

  if (dryRun) {
    ctx.out << "[DRY RUN] Would onboard device: " << deviceID << "\n"
            << "[DRY RUN] User identifier: " << describe(user) << "\n";
    return {};
  }

  // --gitea-url is accepted and changes nothing: the repository always comes from the answer.
  if (std::string apiURL = cmd.getString("api-url"); !apiURL.empty())
    settings.onboardAPIURL = apiURL;

  ctx.out << "Onboarding device: " << deviceID << "\n"
          << "Contacting onboard API..." << std::endl;

  OnboardRequest request{deviceID, user, collectDeviceInfo()};
  auto answer = makeOnboardRequest(ctx.http, settings.onboardAPIURL + "/api/v1/devices/onboard",
                                   request);
  // On failure nothing is saved, so an existing record stays as it was.
  if (!answer) return failWrap("onboarding failed", answer.error());

  Config config;
  config.DeviceUUID = answer->DeviceUUID;
  config.Token = answer->Token;
  config.GiteaURL = answer->GiteaURL;
  config.RepoOwner = answer->RepoOwner;
  config.RepoName = answer->RepoName;
  config.OnboardedAt = rfc3339Now();
  config.UserIdentifier = user;
  // ConfigURL from the answer is only printed below and is not part of the saved record.
  if (auto st = saveConfig(settings, config); !st) return failWrap("failed to save config", st.error());

  ctx.out << "\n"
          << "Device onboarded successfully!\n"
          << "  Device ID:  " << answer->DeviceUUID << "\n"
          << "  Config URL: " << answer->ConfigURL << "\n"
          << "  Local Path: " << settings.localPath << "\n";
  return {};
}

}  // namespace korvane
