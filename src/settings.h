// Start-up values of one process: settled from the environment before the command line is
// parsed, then handed by reference to the handler (onboard and sync change some of them).
#pragma once

#include <string>

namespace korvane {

struct Settings {
  std::string homeDir;           // $HOME as found; empty when unknown
  std::string defaultLocalPath;  // KORVANE_DEVICE_HOME, else (homeDir or "/tmp") + "/.korvane"
  std::string localPath;         // --local-path, default defaultLocalPath
  std::string giteaURL;          // GITEA_URL, else the built-in default
  std::string onboardAPIURL;     // ONBOARD_API_URL, else giteaURL at start-up

  // Reads HOME, KORVANE_DEVICE_HOME, GITEA_URL and ONBOARD_API_URL from the environment.
  static Settings fromEnvironment();

  // The built-in default repository server URL (a build-time setting).
  static const char* builtInGiteaURL();

  // The per-app state folder: homeDir joined with ".korvane" (".korvane" when homeDir is empty).
  std::string stateDir() const;
};

}  // namespace korvane
