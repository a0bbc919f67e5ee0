// The device record (device.json in localPath): the persisted result of onboarding.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "platform/error.h"
#include "settings.h"

namespace korvane::json {
class Writer;
}

namespace korvane {

struct UserIdentifier {
  std::string Email;   // "email", written only when non-empty
  std::string Phone;   // "phone", written only when non-empty
  std::string UserID;  // "user_id", written only when non-empty

  bool operator==(const UserIdentifier&) const = default;
};

struct Config {
  std::string DeviceUUID;                // "device_uuid"
  std::string Token;                     // "token"
  std::string GiteaURL;                  // "gitea_url"
  std::string RepoOwner;                 // "repo_owner"
  std::string RepoName;                  // "repo_name"
  std::string OnboardedAt;               // "onboarded_at"
  std::optional<std::string> LastSync;   // "last_sync", only when present
  korvane::UserIdentifier UserIdentifier;  // "user_identifier", always ({} when all empty)

  bool operator==(const Config&) const = default;
};

// localPath joined with "device.json" ("device.json" when localPath is empty).
std::string getDeviceFile(const Settings& settings);

// No file (or a missing folder on its way): nullopt and success.
Result<std::optional<Config>> loadConfig(const Settings& settings);

Status saveConfig(const Settings& settings, const Config& config);

// A UserIdentifier as a JSON object (each member only when non-empty), written at the
// writer's current place; and its reading from a decoded object.
void writeUserIdentifier(json::Writer& w, const UserIdentifier& id);
Status readUserIdentifier(const nlohmann::json& obj, UserIdentifier& id);

// The file form of a record (also used by tests and fuzzers).
std::string encodeConfig(const Config& config);
Result<Config> decodeConfig(std::string_view text);

}  // namespace korvane
