// The device's config.yaml (in localPath) read into records; its JSON form for `app list`.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/error.h"
#include "settings.h"

namespace korvane {

struct DeviceInfoSection {
  std::string UUID;      // "uuid"
  std::string Name;      // "name"
  std::string Location;  // "location"
};

struct FileSyncEntry {
  std::string LocalPath;             // "local_path"
  std::string Type;                  // "type"
  bool Recursive = false;            // "recursive"
  std::string Mode;                  // "mode"
  std::vector<std::string> Exclude;  // "exclude"
};

struct AppConfig {
  std::string Name;                  // "name"
  std::string SourcePath;            // "source_path"
  std::string ConfigPath;            // "config_path"
  std::string Type;                  // "type": "directory" or a single file
  std::string Format;                // "format"
  bool Recursive = false;            // "recursive"
  std::vector<std::string> Exclude;  // "exclude"
  std::string Mode;                  // "mode"
  std::string ReloadCommand;         // "reload_command"
  std::string Validator;             // "validator"
  std::optional<bool> Enabled;       // "enabled": absent means enabled

  bool IsEnabled() const { return !Enabled.has_value() || *Enabled; }
  bool IsDirectory() const { return Type == "directory"; }
};

struct DeviceConfig {
  DeviceInfoSection Device;                    // "device"
  std::optional<std::vector<AppConfig>> Apps;  // "apps": absent vs empty matters for JSON
  std::map<std::string, FileSyncEntry> Files;  // "files"
};

// Parses config.yaml text strictly (duplicate keys, wrong shapes fail).
Result<DeviceConfig> parseDeviceConfig(std::string_view yaml);

// Reads localPath/config.yaml. Missing file: nullopt and success. Read errors unwrapped;
// parse errors "failed to parse config.yaml: %w".
Result<std::optional<DeviceConfig>> loadDeviceConfig(const Settings& settings);

// JSON form of the apps list as `app list --json` prints it ("null" when Apps is absent).
std::string appsToJSON(const DeviceConfig& config);

}  // namespace korvane
