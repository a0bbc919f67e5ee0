/*
 * Converts the device record between Config and its JSON file form, and reads and writes that file
 * in settings.localPath. encodeConfig writes the fields in a fixed order through json::Writer.
 * decodeConfig fills a Config field by field through json::getString and json::getObject and stops
 * at the first error. loadConfig joins readFile and decodeConfig and treats a not-found read as no
 * record. saveConfig creates the folder and hands the encoded text to replaceFile. Errors from
 * reading, parsing, creating the folder and writing get a prefix naming that step.
 */
#include "device/config.h"

#include "platform/files.h"
#include "platform/json.h"
#include "platform/paths.h"

namespace korvane {

namespace {
constexpr std::string_view kDeviceFileName = "device.json";
}  // namespace

std::string getDeviceFile(const Settings& settings) {
  return joinPath(settings.localPath, kDeviceFileName);
}

// Empty members are left out, so an identifier with every member empty is written as {}.
void writeUserIdentifier(json::Writer& w, const UserIdentifier& id) {
  w.beginObject();
  if (!id.Email.empty()) w.key("email").string(id.Email);
  if (!id.Phone.empty()) w.key("phone").string(id.Phone);
  if (!id.UserID.empty()) w.key("user_id").string(id.UserID);
  w.endObject();
}

// Each member is read in turn and the first failing read is returned; the tests show absent or
// null members leave the field unchanged.
Status readUserIdentifier(const json::Value& obj, UserIdentifier& id) {
  if (auto st = json::getString(obj, "email", id.Email); !st) return st;
  if (auto st = json::getString(obj, "phone", id.Phone); !st) return st;
  return json::getString(obj, "user_id", id.UserID);
}

std::string encodeConfig(const Config& c) {
  json::Writer w;
  w.beginObject();
  w.key("device_uuid").string(c.DeviceUUID);
  w.key("token").string(c.Token);
  w.key("gitea_url").string(c.GiteaURL);
  w.key("repo_owner").string(c.RepoOwner);
  w.key("repo_name").string(c.RepoName);
  w.key("onboarded_at").string(c.OnboardedAt);
  // Written whenever LastSync holds a value, even an empty string; left out only when it has none.
  if (c.LastSync) w.key("last_sync").string(*c.LastSync);
  // The key is written first, and writeUserIdentifier then writes its object at that place, so the
  // identifier is always present in the file.
  w.key("user_identifier");
  writeUserIdentifier(w, c.UserIdentifier);
  w.endObject();
  return w.take();
}

Result<Config> decodeConfig(std::string_view text) {
  auto doc = json::parse(text);
  if (!doc) return std::unexpected(doc.error());
  // The tests show a null document decodes to an empty Config, while an array, string or number is
  // rejected with "a device record" in the message.
  if (auto st = json::checkObject(*doc, "a device record"); !st) return std::unexpected(st.error());

  Config c;
  for (auto [key, field] : {std::pair{"device_uuid", &c.DeviceUUID}, {"token", &c.Token},
                            {"gitea_url", &c.GiteaURL}, {"repo_owner", &c.RepoOwner},
                            {"repo_name", &c.RepoName}, {"onboarded_at", &c.OnboardedAt}}) {
    // On the first failure the partly filled Config is discarded and only the error is returned.
    if (auto st = json::getString(*doc, key, *field); !st) return std::unexpected(st.error());
  }
  // The optional overload keeps LastSync empty when the member is absent or null, and holds ""
  // when the member is an empty string.
  if (auto st = json::getString(*doc, "last_sync", c.LastSync); !st)
    return std::unexpected(st.error());
  auto id = json::getObject(*doc, "user_identifier");
  if (!id) return std::unexpected(id.error());
  // A null pointer means the member is absent or null; the identifier then keeps its empty
  // members.
  if (*id != nullptr) {
    if (auto st = readUserIdentifier(**id, c.UserIdentifier); !st)
      return std::unexpected(st.error());
  }
  return c;
}

Result<std::optional<Config>> loadConfig(const Settings& settings) {
  auto data = readFile(getDeviceFile(settings));
  if (!data) {
    // Only not-found counts as no record; the tests show a missing folder on the way counts too,
    // while a file where a folder is expected is an error.
    if (data.error().isNotFound()) return std::nullopt;
    return failWrap("failed to read device file", data.error());
  }
  auto config = decodeConfig(*data);
  if (!config) return failWrap("failed to parse device file", config.error());
  return std::optional<Config>(std::move(*config));
}

// The record holds the device's only copy of its token, so the new file is flushed to stable
// storage before it is renamed over the old one, and the folder after the rename: after a
// power cut the record is either the old one or the new one, never empty.
Status saveConfig(const Settings& settings, const Config& config) {
  // An empty localPath means the current folder, which exists.
  if (!settings.localPath.empty()) {
    // The tests show newly created folders get mode 0700 at every level, while an existing folder
    // keeps its mode.
    if (auto st = makeDirs(settings.localPath, kPrivateDirMode); !st)
      return failWrap("failed to create directory", st.error());
  }
  auto replaced = replaceFile(getDeviceFile(settings), encodeConfig(config), kPrivateFileMode);
  if (!replaced) {
    // Only a failed write of the temporary file gets this prefix; a failed rename is returned as
    // it is, naming the temporary path.
    if (replaced.error().stage == ReplaceStage::Write)
      return failWrap("failed to write config", replaced.error().error);
    return std::unexpected(replaced.error().error);
  }
  return {};
}

}  // namespace korvane
