// What the app configuration sync remembers: app-states.json in the state folder (one entry per
// single-file app) and .korvane-hashes.json in each directory app's folder.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "platform/error.h"
#include "settings.h"

namespace korvane::appconfig {

struct AppState {
  std::string ConfigHash;     // "config_hash"
  std::string ServerVersion;  // "server_version", always written
  std::string SyncedAt;       // "synced_at"
  std::string LastError;      // "last_error", only when non-empty
  std::int64_t FilesCount = 0;  // "files_count", only when non-zero
};

using AppSyncStates = std::map<std::string, AppState>;  // ordered: keys written sorted
using FileHashes = std::map<std::string, std::string>;  // relative path -> digest

std::string getStateDir(const Settings& settings);       // homeDir + "/.korvane"
std::string getAppStatesFile(const Settings& settings);  // getStateDir + "/app-states.json"

Result<AppSyncStates> loadAppStates(const Settings& settings);
AppState loadSyncStateForApp(const Settings& settings, const std::string& name);
Status saveAppStateForApp(const Settings& settings, const std::string& name, const AppState& state);

FileHashes loadFileHashes(const std::string& path);
Status saveFileHashes(const std::string& path, const FileHashes& hashes);
// The same with the text encodeFileHashes gave, for a caller that already has it.
Status saveEncodedFileHashes(const std::string& path, std::string_view encoded);

std::string encodeAppStates(const AppSyncStates& states);
Result<AppSyncStates> decodeAppStates(std::string_view text);
std::string encodeFileHashes(const FileHashes& hashes);
// The text of a hashes file; anything unusable reads as "nothing recorded".
FileHashes decodeFileHashes(std::string_view text);

}  // namespace korvane::appconfig
