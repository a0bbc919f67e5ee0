/*
 * Reads and writes the two sync stores as JSON: the per-app state map in app-states.json under the
 * state folder, and a flat path-to-digest map per directory app. Saving an app state reads the
 * whole map, replaces one entry and rewrites the file through replaceFile, so other apps' entries
 * survive as long as the file still parses. Decoding hashes is forgiving and turns any malformed
 * text into an empty map, while decoding app states reports the first bad member.
 */
#include "appconfig/state_store.h"

#include "platform/files.h"
#include "platform/json.h"
#include "platform/paths.h"

namespace korvane::appconfig {

std::string getStateDir(const Settings& settings) { return settings.stateDir(); }

std::string getAppStatesFile(const Settings& settings) {
  return joinPath(getStateDir(settings), "app-states.json");
}

// An empty last_error and a zero files_count are omitted, while the other three members are always
// written, even when empty.
std::string encodeAppStates(const AppSyncStates& states) {
  json::Writer w;
  w.beginObject();
  for (const auto& [name, st] : states) {  // std::map: ascending byte order
    w.key(name).beginObject();
    w.key("config_hash").string(st.ConfigHash);
    w.key("server_version").string(st.ServerVersion);
    w.key("synced_at").string(st.SyncedAt);
    if (!st.LastError.empty()) w.key("last_error").string(st.LastError);
    if (st.FilesCount != 0) w.key("files_count").integer(st.FilesCount);
    w.endObject();
  }
  w.endObject();
  return w.take();
}

Result<AppSyncStates> decodeAppStates(std::string_view text) {
  auto doc = json::parse(text);
  if (!doc) return std::unexpected(std::move(doc.error()));
  AppSyncStates states;
  // A JSON null decodes as an empty map, like a missing file.
  if (doc->is_null()) return states;
  if (!doc->is_object())
    return fail("json: cannot unmarshal " + std::string(doc->type_name()) + " into the app states");
  for (const auto& [name, value] : doc->items()) {
    AppState st;
    // A null entry yields an app state with every member empty.
    if (!value.is_null()) {
      if (!value.is_object())
        return fail("json: cannot unmarshal " + std::string(value.type_name()) +
                    " into an app state");
      // All five getters run before the loop checks any of them, and the first failure in this
      // order decides the error; a stored config_hash of 7 fails here.
      for (auto s : {json::getString(value, "config_hash", st.ConfigHash),
                     json::getString(value, "server_version", st.ServerVersion),
                     json::getString(value, "synced_at", st.SyncedAt),
                     json::getString(value, "last_error", st.LastError),
                     json::getInt(value, "files_count", st.FilesCount)})
        if (!s) return std::unexpected(s.error());
    }
    states[name] = std::move(st);
  }
  return states;
}

Result<AppSyncStates> loadAppStates(const Settings& settings) {
  auto data = readFile(getAppStatesFile(settings));
  if (!data) {
    // A missing file is a first run, not an error.
    if (data.error().isNotFound()) return AppSyncStates{};
    return std::unexpected(std::move(data.error()));
  }
  return decodeAppStates(*data);
}

AppState loadSyncStateForApp(const Settings& settings, const std::string& name) {
  auto states = loadAppStates(settings);
  // A store that cannot be read or parsed looks like no record, so the file app fetches and
  // installs again.
  if (!states) return AppState{};
  auto it = states->find(name);
  return it == states->end() ? AppState{} : it->second;
}

Status saveAppStateForApp(const Settings& settings, const std::string& name,
                          const AppState& state) {
  // A store that cannot be read or parsed is replaced by one holding only this app.
  AppSyncStates states = loadAppStates(settings).value_or(AppSyncStates{});
  states[name] = state;
  if (auto s = makeDirs(getStateDir(settings), kPrivateDirMode); !s) return s;
  auto replaced = replaceFile(getAppStatesFile(settings), encodeAppStates(states),
                              kPrivateFileMode);
  if (!replaced) return std::unexpected(std::move(replaced.error().error));
  return {};
}

std::string encodeFileHashes(const FileHashes& hashes) {
  json::Writer w;
  w.beginObject();
  for (const auto& [path, digest] : hashes) w.key(path).string(digest);
  w.endObject();
  return w.take();
}

FileHashes loadFileHashes(const std::string& path) {
  // Anything unusable reads as "nothing recorded": the caller then installs every file again
  // and the next save rewrites the store whole.
  auto data = readFile(path);
  if (!data) return {};
  return decodeFileHashes(*data);
}

FileHashes decodeFileHashes(std::string_view text) {
  auto doc = json::parse(text);
  if (!doc || !doc->is_object()) return {};
  FileHashes hashes;
  for (const auto& [key, value] : doc->items()) {
    if (value.is_null()) {
      // A null digest keeps the key with an empty digest.
      hashes[key];
      continue;
    }
    // One non-string value discards the whole map, not just that entry.
    if (!value.is_string()) return {};
    hashes[key] = value.get<std::string>();
  }
  return hashes;
}

Status saveFileHashes(const std::string& path, const FileHashes& hashes) {
  return saveEncodedFileHashes(path, encodeFileHashes(hashes));
}

Status saveEncodedFileHashes(const std::string& path, std::string_view encoded) {
  // Replaced through a temporary file like the other stores, so that a power cut never leaves
  // a truncated one behind.
  auto replaced = replaceFile(path, encoded, kPrivateFileMode);
  if (!replaced) return std::unexpected(std::move(replaced.error().error));
  return {};
}

}  // namespace korvane::appconfig
