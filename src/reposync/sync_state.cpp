/*
 * Reads and writes the sync state as a JSON file in the local folder. encodeSyncState writes only
 * the top-level members that are set, and decodeSyncState accepts that output and also looser
 * input. loadSyncState and saveSyncState wrap these two with reading or replacing the file. Each
 * failure is prefixed with the step that failed.
 */
#include "reposync/sync_state.h"

#include "platform/files.h"
#include "platform/json.h"
#include "platform/paths.h"

namespace korvane {

std::string getSyncStateFile(const Settings& settings) {
  return joinPath(settings.localPath, ".sync-state.json");
}

std::string encodeSyncState(const SyncState& state) {
  json::Writer w;
  w.beginObject();
  // Empty top-level strings and an empty map are left out, so SyncState{} encodes as "{}".
  if (!state.LastSync.empty()) w.key("last_sync").string(state.LastSync);
  if (!state.ConfigHash.empty()) w.key("config_hash").string(state.ConfigHash);
  if (!state.Skills.empty()) {
    w.key("skills").beginObject();
    for (const auto& [name, skill] : state.Skills) {  // std::map: ascending byte order
      w.key(name).beginObject();
      // Unlike the top-level members, all three skill fields are written even when empty, so an
      // empty hash still appears as "".
      w.key("version").string(skill.Version);
      w.key("hash").string(skill.Hash);
      w.key("synced_at").string(skill.SyncedAt);
      w.endObject();
    }
    w.endObject();
  }
  w.endObject();
  return w.take();
}

Result<SyncState> decodeSyncState(std::string_view text) {
  auto doc = json::parse(text);
  if (!doc) return std::unexpected(std::move(doc.error()));
  SyncState state;
  // A document that is only null decodes to an empty state, not an error.
  if (doc->is_null()) return state;
  if (!doc->is_object()) return fail("json: cannot unmarshal " + std::string(doc->type_name()) +
                                     " into the sync state");
  // As the test shows, getString matches keys regardless of case ("LAST_SYNC" fills LastSync). A
  // null value leaves the field empty and unknown members are skipped, but a value of another type
  // fails.
  if (auto s = json::getString(*doc, "last_sync", state.LastSync); !s)
    return std::unexpected(s.error());
  if (auto s = json::getString(*doc, "config_hash", state.ConfigHash); !s)
    return std::unexpected(s.error());
  // An absent skills member leaves the map empty, while anything other than an object fails.
  if (const json::Value* skills = json::member(*doc, "skills")) {
    if (!skills->is_object())
      return fail("json: cannot unmarshal " + std::string(skills->type_name()) +
                  " into field skills of type map");
    for (const auto& [name, value] : skills->items()) {
      Skill skill;
      // A null entry still adds the skill under its name, with every field empty.
      if (!value.is_null()) {
        if (!value.is_object())
          return fail("json: cannot unmarshal " + std::string(value.type_name()) +
                      " into a skill entry");
        if (auto s = json::getString(value, "version", skill.Version); !s)
          return std::unexpected(s.error());
        if (auto s = json::getString(value, "hash", skill.Hash); !s)
          return std::unexpected(s.error());
        if (auto s = json::getString(value, "synced_at", skill.SyncedAt); !s)
          return std::unexpected(s.error());
      }
      state.Skills[name] = std::move(skill);
    }
  }
  return state;
}

Result<std::optional<SyncState>> loadSyncState(const Settings& settings) {
  auto data = readFile(getSyncStateFile(settings));
  if (!data) {
    // A missing file is not an error: it gives an empty optional, so callers can tell an absent
    // state from one that cannot be read or parsed.
    if (data.error().isNotFound()) return std::optional<SyncState>();
    return failWrap("failed to read sync state", std::move(data.error()));
  }
  auto state = decodeSyncState(*data);
  if (!state) return failWrap("failed to parse sync state", std::move(state.error()));
  return std::optional<SyncState>(std::move(*state));
}

Status saveSyncState(const Settings& settings, const SyncState& state) {
  // Folders are created with the private mode only when missing; the test shows that an existing
  // folder keeps its permissions.
  if (!settings.localPath.empty()) {
    if (auto s = makeDirs(settings.localPath, kPrivateDirMode); !s)
      return failWrap("failed to create directory", std::move(s.error()));
  }
  auto replaced = replaceFile(getSyncStateFile(settings), encodeSyncState(state), kPrivateFileMode);
  if (!replaced) {
    // Only a failure while writing gets the write prefix. Failures at other stages, such as the
    // rename in the test, return the error unwrapped.
    if (replaced.error().stage == ReplaceStage::Write)
      return failWrap("failed to write sync state", std::move(replaced.error().error));
    return std::unexpected(std::move(replaced.error().error));
  }
  return {};
}

}  // namespace korvane
