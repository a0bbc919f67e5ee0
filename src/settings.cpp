/*
 * Builds the process settings from environment variables. Each one falls back to a default when it
 * is unset or empty.
 */
#include "settings.h"

#include <cstdlib>

#include "platform/paths.h"

#ifndef KORVANE_DEFAULT_GITEA_URL
#define KORVANE_DEFAULT_GITEA_URL "https://gitea.korvane.example"
#endif

namespace korvane {
namespace {

std::string env(const char* name) {
  const char* v = std::getenv(name);
  // An unset variable and one set to an empty string both give "", and every caller below treats
  // both as unset.
  return v ? std::string(v) : std::string();
}

}  // namespace

const char* Settings::builtInGiteaURL() { return KORVANE_DEFAULT_GITEA_URL; }

Settings Settings::fromEnvironment() {
  Settings s;
  s.homeDir = env("HOME");
  s.defaultLocalPath = env("KORVANE_DEVICE_HOME");
  if (s.defaultLocalPath.empty())
    s.defaultLocalPath = joinPath(s.homeDir.empty() ? std::string("/tmp") : s.homeDir, ".korvane");
  s.localPath = s.defaultLocalPath;
  s.giteaURL = env("GITEA_URL");
  if (s.giteaURL.empty()) s.giteaURL = builtInGiteaURL();
  s.onboardAPIURL = env("ONBOARD_API_URL");
  // This copies giteaURL after its own fallback, so with neither variable set both URLs hold the
  // built-in default.
  if (s.onboardAPIURL.empty()) s.onboardAPIURL = s.giteaURL;
  return s;
}

std::string Settings::stateDir() const { return joinPath(homeDir, ".korvane"); }

}  // namespace korvane
