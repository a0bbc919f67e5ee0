/*
 * Reads the device's config.yaml text into DeviceConfig records and writes the apps list back out
 * as JSON. parseDeviceConfig loads the text with yaml-cpp and hands the root node to
 * readDeviceConfig. That walks the tree through forEachMember and the per-section readers down to
 * readText, readBool and readTextList; each reader fills its record in place and returns its first
 * error, so parsing stops there. Unknown keys are passed over, while duplicate keys and values of
 * the wrong shape fail with a message that carries the node's line. loadDeviceConfig adds the file
 * read and error wrapping, and appsToJSON writes only the members that were set.
 */
#include "reposync/device_config.h"

#include <yaml-cpp/yaml.h>

#include <array>
#include <exception>
#include <map>

#include "platform/files.h"
#include "platform/json.h"
#include "platform/paths.h"

namespace korvane {

namespace {

using Node = YAML::Node;

// "yaml: line N: " for messages about a node; the reader's messages carry the same prefix.
std::string at(const Node& n) {
  const YAML::Mark m = n.Mark();
  if (m.is_null()) return "yaml: ";
  return "yaml: line " + std::to_string(m.line + 1) + ": ";
}

// Names the node's kind for wrong-shape messages; an undefined node falls to the default and reads
// as "nothing".
const char* shapeOf(const Node& n) {
  switch (n.Type()) {
    case YAML::NodeType::Null: return "null";
    case YAML::NodeType::Scalar: return "a scalar";
    case YAML::NodeType::Sequence: return "a list";
    case YAML::NodeType::Map: return "a mapping";
    default: return "nothing";
  }
}

std::unexpected<Error> wrongShape(const Node& n, std::string_view field, std::string_view want) {
  return fail(at(n) + "cannot read " + shapeOf(n) + " into " + std::string(field) + " (" +
              std::string(want) + ")");
}

// Calls onMember(key, value) for each member of a mapping, in document order. A key that
// occurs twice is an error; keys that are not scalars cannot name a field and are passed over.
template <class F>
Status forEachMember(const Node& map, std::string_view field, F&& onMember) {
  // A null is rejected here too, so callers that allow an empty section check IsNull before
  // calling.
  if (!map.IsMap()) return wrongShape(map, field, "a mapping");
  std::map<std::string, std::size_t> seen;  // key -> line of its first occurrence
  for (const auto& member : map) {
    const Node& key = member.first;
    if (!key.IsScalar()) continue;
    auto [pos, added] = seen.emplace(key.Scalar(), key.Mark().line + 1);
    if (!added)
      return fail(at(key) + "mapping key \"" + key.Scalar() + "\" already defined at line " +
                  std::to_string(pos->second));
    // The callback's first error stops the walk and is returned unchanged.
    if (auto s = onMember(key.Scalar(), member.second); !s) return s;
  }
  return {};
}

// A key with no value, or with ~, reads as empty text; a scalar is taken as written, so 0600 stays
// those four characters rather than a number.
Status readText(const Node& v, std::string_view field, std::string& out) {
  if (v.IsNull()) {
    out.clear();
    return {};
  }
  if (!v.IsScalar()) return wrongShape(v, field, "a text");
  out = v.Scalar();
  return {};
}

// Booleans: the YAML 1.2 words, and the older yes/no/on/off that hand-written files still
// use. Only plain (unquoted) scalars or ones tagged !!bool count; "true" in quotes is a text.
Status readBool(const Node& v, std::string_view field, std::optional<bool>& out) {
  // Null resets the value to absent, as if the key were missing.
  if (v.IsNull()) {
    out.reset();
    return {};
  }
  // yaml-cpp gives a plain scalar the non-specific tag "?" and a quoted one "!", which is how
  // quoted words are kept out.
  if (v.IsScalar() && (v.Tag() == "?" || v.Tag() == "tag:yaml.org,2002:bool")) {
    static constexpr std::array<std::string_view, 9> kTrue = {
        "true", "True", "TRUE", "yes", "Yes", "YES", "on", "On", "ON"};
    static constexpr std::array<std::string_view, 9> kFalse = {
        "false", "False", "FALSE", "no", "No", "NO", "off", "Off", "OFF"};
    const std::string& word = v.Scalar();
    for (std::string_view w : kTrue) {
      if (word == w) {
        out = true;
        return {};
      }
    }
    for (std::string_view w : kFalse) {
      if (word == w) {
        out = false;
        return {};
      }
    }
  }
  // A scalar that matched no word ends up here; for example, enabled: "true" gives "cannot read
  // the quoted text "true" into enabled (a boolean)", while 1 or maybe is shown in plain quotes.
  if (v.IsScalar())
    return fail(at(v) + "cannot read " + (v.Tag() == "!" ? "the quoted text \"" : "\"") +
                v.Scalar() + "\" into " + std::string(field) + " (a boolean)");
  // Lists and mappings get the generic wrong-shape message.
  return wrongShape(v, field, "a boolean");
}

// Used for fields with no absent state, where a null value reads as false.
Status readBool(const Node& v, std::string_view field, bool& out) {
  std::optional<bool> value;
  if (auto s = readBool(v, field, value); !s) return s;
  out = value.value_or(false);
  return {};
}

Status readTextList(const Node& v, std::string_view field, std::vector<std::string>& out) {
  // Cleared first, so a null or empty list leaves no earlier entries; a single scalar is not taken
  // as a one-item list.
  out.clear();
  if (v.IsNull()) return {};
  if (!v.IsSequence()) return wrongShape(v, field, "a list");
  for (const Node& item : v) {
    std::string text;
    // Each item goes through readText, so a null item becomes an empty string, and a nested list
    // fails with the list's field name.
    if (auto s = readText(item, field, text); !s) return s;
    out.push_back(std::move(text));
  }
  return {};
}

// A null device section keeps the defaults; keys other than the three are ignored.
Status readDevice(const Node& v, DeviceInfoSection& d) {
  if (v.IsNull()) return {};
  return forEachMember(v, "device", [&](const std::string& key, const Node& value) -> Status {
    if (key == "uuid") return readText(value, "device.uuid", d.UUID);
    if (key == "name") return readText(value, "device.name", d.Name);
    if (key == "location") return readText(value, "device.location", d.Location);
    return {};
  });
}

Status readApp(const Node& v, AppConfig& a) {
  if (v.IsNull()) return {};
  // Unknown keys, such as extra in the tests, are accepted and dropped.
  return forEachMember(v, "an apps entry", [&](const std::string& key, const Node& value) -> Status {
    if (key == "name") return readText(value, "name", a.Name);
    if (key == "source_path") return readText(value, "source_path", a.SourcePath);
    if (key == "config_path") return readText(value, "config_path", a.ConfigPath);
    if (key == "type") return readText(value, "type", a.Type);
    if (key == "format") return readText(value, "format", a.Format);
    if (key == "recursive") return readBool(value, "recursive", a.Recursive);
    if (key == "exclude") return readTextList(value, "exclude", a.Exclude);
    if (key == "mode") return readText(value, "mode", a.Mode);
    if (key == "reload_command") return readText(value, "reload_command", a.ReloadCommand);
    if (key == "validator") return readText(value, "validator", a.Validator);
    if (key == "enabled") return readBool(value, "enabled", a.Enabled);
    return {};
  });
}

// A missing or null apps key leaves Apps disengaged, while apps: [] engages it empty; appsToJSON
// prints these two cases as null and [].
Status readApps(const Node& v, std::optional<std::vector<AppConfig>>& apps) {
  if (v.IsNull()) {
    apps.reset();
    return {};
  }
  if (!v.IsSequence()) return wrongShape(v, "apps", "a list");
  // Engaged before the loop, so an empty sequence still yields an empty list; a failing entry ends
  // the parse with a half-filled list, and parseDeviceConfig then discards that config.
  apps.emplace();
  for (const Node& item : v) {
    AppConfig app;
    // A null item such as "- " becomes a default AppConfig rather than an error.
    if (auto s = readApp(item, app); !s) return s;
    apps->push_back(std::move(app));
  }
  return {};
}

Status readFileEntry(const Node& v, FileSyncEntry& f) {
  if (v.IsNull()) return {};
  return forEachMember(v, "a files entry", [&](const std::string& key, const Node& value) -> Status {
    if (key == "local_path") return readText(value, "local_path", f.LocalPath);
    if (key == "type") return readText(value, "type", f.Type);
    if (key == "recursive") return readBool(value, "recursive", f.Recursive);
    if (key == "mode") return readText(value, "mode", f.Mode);
    if (key == "exclude") return readTextList(value, "exclude", f.Exclude);
    return {};
  });
}

Status readFiles(const Node& v, std::map<std::string, FileSyncEntry>& files) {
  files.clear();
  if (v.IsNull()) return {};
  return forEachMember(v, "files", [&](const std::string& name, const Node& value) -> Status {
    // files[name] creates the entry before it is read, so a key with no value still appears with
    // default fields; for example, one, two: {} and three: give three entries.
    return readFileEntry(value, files[name]);
  });
}

Status readDeviceConfig(const Node& doc, DeviceConfig& config) {
  if (!doc.IsDefined() || doc.IsNull()) return {};  // empty document, or comments only
  return forEachMember(doc, "the device configuration",
                       [&](const std::string& key, const Node& value) -> Status {
                         if (key == "device") return readDevice(value, config.Device);
                         if (key == "apps") return readApps(value, config.Apps);
                         if (key == "files") return readFiles(value, config.Files);
                         return {};
                       });
}

}  // namespace

Result<DeviceConfig> parseDeviceConfig(std::string_view yaml) {
  DeviceConfig config;
  try {
    // YAML::Load throws on syntax errors, while the readers report through Status instead of
    // exceptions.
    const Node doc = YAML::Load(std::string(yaml));
    if (auto s = readDeviceConfig(doc, config); !s) return std::unexpected(std::move(s.error()));
  } catch (const YAML::Exception& e) {
    // The zero-based mark is turned into a one-based line and column in front of the library's
    // message.
    if (e.mark.is_null()) return fail("yaml: " + e.msg);
    return fail("yaml: line " + std::to_string(e.mark.line + 1) + ", column " +
                std::to_string(e.mark.column + 1) + ": " + e.msg);
  } catch (const std::exception& e) {
    // Any other exception thrown during loading also becomes an error instead of escaping.
    return fail(std::string("yaml: ") + e.what());
  }
  return config;
}

Result<std::optional<DeviceConfig>> loadDeviceConfig(const Settings& settings) {
  auto data = readFile(joinPath(settings.localPath, "config.yaml"));
  if (!data) {
    // A missing file counts as success with no config; any other read error is returned as it is.
    if (data.error().isNotFound()) return std::optional<DeviceConfig>();
    return std::unexpected(std::move(data.error()));
  }
  auto config = parseDeviceConfig(*data);
  if (!config) return failWrap("failed to parse config.yaml", std::move(config.error()));
  return std::optional<DeviceConfig>(std::move(*config));
}

std::string appsToJSON(const DeviceConfig& config) {
  json::Writer w;
  // An absent Apps prints null, which is distinct from [] for an empty list.
  if (!config.Apps) return w.null().take();
  w.beginArray();
  for (const AppConfig& a : *config.Apps) {
    // Optional text members are written only when non-empty, whereas name and config_path are
    // written even when empty.
    auto text = [&w](std::string_view key, const std::string& value) {
      if (!value.empty()) w.key(key).string(value);
    };
    w.beginObject();
    w.key("name").string(a.Name);
    text("source_path", a.SourcePath);
    w.key("config_path").string(a.ConfigPath);
    text("type", a.Type);
    text("format", a.Format);
    // recursive appears only when true, and exclude only when non-empty.
    if (a.Recursive) w.key("recursive").boolean(true);
    if (!a.Exclude.empty()) {
      w.key("exclude").beginArray();
      for (const std::string& pattern : a.Exclude) w.string(pattern);
      w.endArray();
    }
    text("mode", a.Mode);
    text("reload_command", a.ReloadCommand);
    text("validator", a.Validator);
    // This tests whether the optional is present, not its value, so enabled: false is written as
    // false and only an absent flag is left out.
    if (a.Enabled) w.key("enabled").boolean(*a.Enabled);
    w.endObject();
  }
  w.endArray();
  return w.take();
}

}  // namespace korvane
