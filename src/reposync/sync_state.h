// The sync state (.sync-state.json in localPath): last finished sync, digest of the installed
// config.yaml, skills synced.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "platform/error.h"
#include "settings.h"

namespace korvane {

struct Skill {
  std::string Version;   // "version", always "1.0.0" when written by a sync
  std::string Hash;      // "hash", always "" when written by a sync
  std::string SyncedAt;  // "synced_at"
};

struct SyncState {
  std::string LastSync;                 // "last_sync", left out when empty
  std::string ConfigHash;               // "config_hash", left out when empty
  std::map<std::string, Skill> Skills;  // "skills", left out when empty
};

std::string getSyncStateFile(const Settings& settings);
Result<std::optional<SyncState>> loadSyncState(const Settings& settings);
Status saveSyncState(const Settings& settings, const SyncState& state);

std::string encodeSyncState(const SyncState& state);
Result<SyncState> decodeSyncState(std::string_view text);

}  // namespace korvane
