/*
 * Checks parseDeviceConfig, appsToJSON and loadDeviceConfig against tables of YAML inputs. The
 * parse test runs each ParseCase through the parser. It then either hands the result to the case's
 * check callback or requires a failure whose message contains errorPart. The JSON test feeds
 * parsed configs to appsToJSON and compares the exact text. The load test takes a temporary
 * directory through missing, broken, good and unreadable states.
 */
#include "reposync/device_config.h"

#include <gtest/gtest.h>

#include <functional>

#include "testing/temp_dir.h"

namespace korvane {
namespace {

struct ParseCase {
  const char* name;
  const char* yaml;
  std::function<void(const DeviceConfig&)> check;  // null: the parse must fail
  const char* errorPart = "";                       // for failures: part of the message
};

// Expects exactly one parsed app and returns it for the case's own checks.
const AppConfig& onlyApp(const DeviceConfig& c) {
  EXPECT_TRUE(c.Apps.has_value());
  EXPECT_EQ(c.Apps->size(), 1u);
  return c.Apps->front();
}

TEST(DeviceConfigTest, ParsesAndRejectsAsTheModelSays) {
  // The cases cover empty input, each accepted boolean spelling, quoted and non-word booleans,
  // wrong shapes at each level, duplicate keys, unknown keys and syntax errors; errorPart only
  // needs to be a fragment of the message. "same key in two apps" shows that duplicates are
  // checked within one mapping only, and tab indentation is rejected by the YAML reader itself, so
  // it carries the line prefix.
  const ParseCase cases[] = {
      {"empty document", "", [](const DeviceConfig& c) { EXPECT_FALSE(c.Apps); }},
      {"comments only", "# nothing here\n  # at all\n",
       [](const DeviceConfig& c) { EXPECT_FALSE(c.Apps); EXPECT_TRUE(c.Files.empty()); }},
      {"full entry",
       "device:\n  uuid: u-1\n  name: edge\n  location: lab\n"
       "apps:\n  - name: nginx\n    source_path: web/nginx.conf\n    config_path: /etc/nginx.conf\n"
       "    type: directory\n    format: conf\n    recursive: true\n    exclude: ['*.bak', tmp]\n"
       "    mode: 0600\n    reload_command: nginx -s reload\n    validator: nginx -t -c\n"
       "    enabled: false\n    extra: ignored\n",
       [](const DeviceConfig& c) {
         // The full entry also carries an unknown key, extra, which must not fail the parse.
         EXPECT_EQ(c.Device.UUID, "u-1");
         EXPECT_EQ(c.Device.Name, "edge");
         EXPECT_EQ(c.Device.Location, "lab");
         const AppConfig& a = onlyApp(c);
         EXPECT_EQ(a.Name, "nginx");
         EXPECT_EQ(a.SourcePath, "web/nginx.conf");
         EXPECT_EQ(a.ConfigPath, "/etc/nginx.conf");
         // IsDirectory accepts only the exact text directory; the Directory and dir cases show the
         // match is case- and word-exact.
         EXPECT_TRUE(a.IsDirectory());
         EXPECT_EQ(a.Format, "conf");
         EXPECT_TRUE(a.Recursive);
         EXPECT_EQ(a.Exclude, (std::vector<std::string>{"*.bak", "tmp"}));
         EXPECT_EQ(a.Mode, "0600");  // the digits as written, not a number
         EXPECT_EQ(a.ReloadCommand, "nginx -s reload");
         EXPECT_EQ(a.Validator, "nginx -t -c");
         // An explicit false is stored as a value, unlike an absent key, and IsEnabled follows it.
         EXPECT_EQ(a.Enabled, std::optional<bool>(false));
         EXPECT_FALSE(a.IsEnabled());
       }},
      {"enabled absent", "apps:\n  - name: a\n",
       [](const DeviceConfig& c) {
         // A missing key leaves Enabled empty, and IsEnabled reads that as enabled.
         EXPECT_FALSE(onlyApp(c).Enabled.has_value());
         EXPECT_TRUE(onlyApp(c).IsEnabled());
       }},
      {"enabled without value", "apps:\n  - name: a\n    enabled:\n",
       [](const DeviceConfig& c) { EXPECT_FALSE(onlyApp(c).Enabled.has_value()); }},
      {"enabled null", "apps:\n  - name: a\n    enabled: ~\n",
       [](const DeviceConfig& c) { EXPECT_FALSE(onlyApp(c).Enabled.has_value()); }},
      {"enabled True", "apps:\n  - name: a\n    enabled: True\n",
       [](const DeviceConfig& c) { EXPECT_EQ(onlyApp(c).Enabled, std::optional<bool>(true)); }},
      {"enabled FALSE", "apps:\n  - name: a\n    enabled: FALSE\n",
       [](const DeviceConfig& c) { EXPECT_EQ(onlyApp(c).Enabled, std::optional<bool>(false)); }},
      {"enabled no", "apps:\n  - name: a\n    enabled: no\n",
       [](const DeviceConfig& c) { EXPECT_EQ(onlyApp(c).Enabled, std::optional<bool>(false)); }},
      {"enabled On", "apps:\n  - name: a\n    enabled: On\n",
       [](const DeviceConfig& c) { EXPECT_EQ(onlyApp(c).Enabled, std::optional<bool>(true)); }},
      {"enabled quoted", "apps:\n  - name: a\n    enabled: \"true\"\n", nullptr, "enabled"},
      {"enabled word", "apps:\n  - name: a\n    enabled: maybe\n", nullptr, "\"maybe\""},
      {"enabled number", "apps:\n  - name: a\n    enabled: 1\n", nullptr, "boolean"},
      {"recursive list", "apps:\n  - name: a\n    recursive: [true]\n", nullptr, "recursive"},
      {"type Directory is a file", "apps:\n  - name: a\n    type: Directory\n",
       [](const DeviceConfig& c) { EXPECT_FALSE(onlyApp(c).IsDirectory()); }},
      {"type dir is a file", "apps:\n  - name: a\n    type: dir\n",
       [](const DeviceConfig& c) { EXPECT_FALSE(onlyApp(c).IsDirectory()); }},
      {"apps empty list", "apps: []\n",
       [](const DeviceConfig& c) { ASSERT_TRUE(c.Apps); EXPECT_TRUE(c.Apps->empty()); }},
      {"apps null", "apps:\n", [](const DeviceConfig& c) { EXPECT_FALSE(c.Apps); }},
      {"apps mapping", "apps:\n  nginx:\n    config_path: /x\n", nullptr, "a list"},
      {"apps scalar", "apps: nginx\n", nullptr, "apps"},
      {"app entry scalar", "apps:\n  - nginx\n", nullptr, "a mapping"},
      {"name is a list", "apps:\n  - name: [a]\n", nullptr, "name"},
      {"exclude is a mapping", "apps:\n  - name: a\n    exclude: {x: 1}\n", nullptr, "exclude"},
      {"exclude is a scalar", "apps:\n  - name: a\n    exclude: '*.bak'\n", nullptr, "exclude"},
      {"duplicate top-level key", "apps: []\napps: []\n", nullptr, "already defined at line 1"},
      {"duplicate key in an app", "apps:\n  - name: a\n    name: b\n", nullptr,
       "line 3: mapping key \"name\" already defined"},
      {"same key in two apps", "apps:\n  - name: a\n  - name: b\n",
       [](const DeviceConfig& c) { EXPECT_EQ(c.Apps->size(), 2u); }},
      {"unknown keys everywhere", "version: 3\ndevice:\n  serial: 9\nextra: [1, {a: b}]\n",
       [](const DeviceConfig& c) { EXPECT_FALSE(c.Apps); }},
      {"files of any size",
       "files:\n  one:\n    local_path: /a\n    type: file\n    recursive: false\n    mode: '644'\n"
       "    exclude: [x]\n  two: {}\n  three:\n",
       [](const DeviceConfig& c) {
         // two: {} and three: with no value both yield default entries, so all three keys are
         // present.
         ASSERT_EQ(c.Files.size(), 3u);
         EXPECT_EQ(c.Files.at("one").LocalPath, "/a");
         EXPECT_EQ(c.Files.at("one").Exclude, std::vector<std::string>{"x"});
       }},
      {"files entry of wrong shape", "files:\n  one: /a\n", nullptr, "a mapping"},
      {"files entry bad boolean", "files:\n  one:\n    recursive: sometimes\n", nullptr,
       "recursive"},
      {"document is a list", "- a\n- b\n", nullptr, "a mapping"},
      {"document is a word", "hello\n", nullptr, "a mapping"},
      {"syntax error", "apps: [\n", nullptr, "yaml: line"},
      {"tab indentation", "apps:\n\t- name: a\n", nullptr, "yaml: line"},
  };
  for (const ParseCase& tc : cases) {
    // SCOPED_TRACE tags each failure with the case name, because all cases run in one loop.
    SCOPED_TRACE(tc.name);
    auto parsed = parseDeviceConfig(tc.yaml);
    if (tc.check) {
      // If a case that should parse fails, the parser's message is printed.
      ASSERT_TRUE(parsed) << parsed.error().message;
      tc.check(*parsed);
    } else {
      ASSERT_FALSE(parsed);
      // find with an empty errorPart would match any message, so every failing case in the table
      // supplies one.
      EXPECT_NE(parsed.error().message.find(tc.errorPart), std::string::npos)
          << parsed.error().message;
    }
  }
}

TEST(DeviceConfigTest, AppsToJSONWritesSetMembersOnly) {
  struct Case {
    const char* yaml;
    const char* json;
  };
  const Case cases[] = {
      {"device: {uuid: x}\n", "null"},
      {"apps: []\n", "[]"},
      {"apps:\n  - name: a\n    config_path: /etc/a.yaml\n",
       "[\n  {\n    \"name\": \"a\",\n    \"config_path\": \"/etc/a.yaml\"\n  }\n]"},
      {"apps:\n  - enabled: true\n    validator: v\n    reload_command: r && s\n    mode: '600'\n"
       "    exclude: [b]\n    recursive: true\n    format: ini\n    type: directory\n"
       "    config_path: ''\n    source_path: src\n    name: n\n"
       "  - name: m\n    enabled: false\n    recursive: false\n    exclude: []\n",
       "[\n  {\n    \"name\": \"n\",\n    \"source_path\": \"src\",\n    \"config_path\": \"\",\n"
       "    \"type\": \"directory\",\n    \"format\": \"ini\",\n    \"recursive\": true,\n"
       "    \"exclude\": [\n      \"b\"\n    ],\n    \"mode\": \"600\",\n"
       "    \"reload_command\": \"r \\u0026\\u0026 s\",\n    \"validator\": \"v\",\n"
       "    \"enabled\": true\n  },\n  {\n    \"name\": \"m\",\n    \"config_path\": \"\",\n"
       "    \"enabled\": false\n  }\n]"},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.yaml);
    auto parsed = parseDeviceConfig(tc.yaml);
    ASSERT_TRUE(parsed) << parsed.error().message;
    EXPECT_EQ(appsToJSON(*parsed), tc.json);
  }
}

TEST(DeviceConfigTest, LoadTellsMissingFromBroken) {
  test::TempDir dir;
  Settings settings;
  settings.localPath = dir.file("device");

  // localPath names a folder that does not exist yet, so the read reports not-found and the result
  // is success with no config.
  auto missing = loadDeviceConfig(settings);
  ASSERT_TRUE(missing) << missing.error().message;
  EXPECT_FALSE(*missing);

  dir.write("device/config.yaml", "apps:\n  x: 1\n");
  auto broken = loadDeviceConfig(settings);
  ASSERT_FALSE(broken);
  // rfind from position 0 returns 0 only when the message starts with the given prefix.
  EXPECT_EQ(broken.error().message.rfind("failed to parse config.yaml: yaml: line 2", 0), 0u)
      << broken.error().message;

  dir.write("device/config.yaml", "apps:\n  - name: a\n");
  auto good = loadDeviceConfig(settings);
  // Both success and a present config are required before dereferencing.
  ASSERT_TRUE(good && *good);
  EXPECT_EQ((*good)->Apps->front().Name, "a");

  // A local path that is a file: a read error that is not "missing" is passed on.
  settings.localPath = dir.file("device/config.yaml");
  EXPECT_FALSE(loadDeviceConfig(settings));
}

}  // namespace
}  // namespace korvane
