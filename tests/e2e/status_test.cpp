// `korvanectl status` against prepared local files: the record, the sync state, config.yaml and
// the per-app states in HOME/.korvane.
#include <gtest/gtest.h>

#include "testing/run_binary.h"
#include "testing/temp_dir.h"

namespace korvane {
namespace {

class StatusTest : public ::testing::Test {
 protected:
  // The device's files live in "device" (KORVANE_DEVICE_HOME), the state folder in HOME.
  testing::BinaryResult status(std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"status"};
    args.insert(args.end(), extra.begin(), extra.end());
    return testing::runKorvanectl(
        args, {{"HOME", dir_.file("home")}, {"KORVANE_DEVICE_HOME", dir_.file("device")}});
  }

  void writeRecord(const std::string& uuid, const std::string& token) {
    dir_.write("device/device.json",
               "{\n  \"device_uuid\": \"" + uuid + "\",\n  \"token\": \"" + token +
                   "\",\n  \"gitea_url\": \"https://git.example/a?b=1\\u0026c=\\u003cd\\u003e\","
                   "\n  \"repo_owner\": \"acme\",\n  \"repo_name\": \"fleet\",\n"
                   "  \"onboarded_at\": \"2025-03-01T14:05:09+08:00\",\n"
                   "  \"user_identifier\": {}\n}");
  }

  test::TempDir dir_;
};

TEST_F(StatusTest, NotOnboarded) {
  const char* text = "Device not onboarded. Run `korvanectl onboard` to register.\n";
  for (bool withRecord : {false, true}) {
    SCOPED_TRACE(withRecord ? "record without device_uuid" : "no record");
    if (withRecord) writeRecord("", "tok-123");
    auto plain = status();
    EXPECT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(plain.out, text);
    auto json = status({"--json"});
    EXPECT_EQ(json.status, 0) << json.err;
    EXPECT_EQ(json.out, "{\"onboarded\":false}\n");
  }
}

TEST_F(StatusTest, FreshDeviceShowsTheFallbacks) {
  writeRecord("dev-1", "");  // an empty token still counts as onboarded here
  auto plain = status();
  EXPECT_EQ(plain.status, 0) << plain.err;
  EXPECT_EQ(plain.out,
            "\n"
            "Device Status:\n"
            "  UUID:        dev-1\n"
            "  Onboarded:   2025-03-01T14:05:09+08:00\n"
            "  Last Sync:   Never\n"
            "  Config:      Not synced\n"
            "  Skills:      0 synced\n"
            "  Gitea URL:   https://git.example/a?b=1&c=<d>\n"
            "  Repository:  acme/fleet\n");
  EXPECT_EQ(plain.err, "");

  auto json = status({"-j"});
  EXPECT_EQ(json.status, 0) << json.err;
  EXPECT_EQ(json.out,
            "{\n"
            "  \"config_hash\": \"Not synced\",\n"
            "  \"gitea_url\": \"https://git.example/a?b=1\\u0026c=\\u003cd\\u003e\",\n"
            "  \"last_sync\": \"Never\",\n"
            "  \"onboarded\": true,\n"
            "  \"onboarded_at\": \"2025-03-01T14:05:09+08:00\",\n"
            "  \"repo\": \"acme/fleet\",\n"
            "  \"skills\": 0,\n"
            "  \"uuid\": \"dev-1\"\n"
            "}\n");
}

TEST_F(StatusTest, SyncedDeviceWithApps) {
  writeRecord("dev-1", "secret-token-value");
  const std::string digest = "sha256:" + std::string(64, 'a');
  dir_.write("device/.sync-state.json",
             "{\"last_sync\": \"2025-03-02T10:00:00Z\", \"config_hash\": \"" + digest +
                 "\", \"skills\": {\"s1\": {}, \"s2\": {\"version\": \"1.0.0\"}}}");
  dir_.write("device/config.yaml",
             "apps:\n"
             "  - name: nginx\n    config_path: /etc/nginx.conf\n"
             "  - name: never\n    config_path: /etc/never.conf\n"
             "  - name: off\n    config_path: /etc/off.conf\n    enabled: false\n"
             "  - name: a-name-of-25-characters-x\n    config_path: /x\n"
             "  - name: pending\n    config_path: /p\n");
  dir_.write("home/.korvane/app-states.json",
             "{\"nginx\": {\"config_hash\": \"h\", \"synced_at\": \"2025-03-02T09:59:58Z\"},"
             " \"off\": {\"synced_at\": \"2025-01-01T00:00:00Z\"},"
             " \"a-name-of-25-characters-x\": {\"synced_at\": \"T\"},"
             " \"pending\": {\"config_hash\": \"h\"}}");

  auto plain = status();
  EXPECT_EQ(plain.status, 0) << plain.err;
  EXPECT_EQ(plain.out,
            "\n"
            "Device Status:\n"
            "  UUID:        dev-1\n"
            "  Onboarded:   2025-03-01T14:05:09+08:00\n"
            "  Last Sync:   2025-03-02T10:00:00Z\n"
            "  Config:      " + digest + "\n"
            "  Skills:      2 synced\n"
            "  Gitea URL:   https://git.example/a?b=1&c=<d>\n"
            "  Repository:  acme/fleet\n"
            "  Apps:\n"
            "    nginx                \xe2\x9c\x93 synced (2025-03-02T09:59:58Z)\n"
            "    never                \xe2\x9c\x97 not synced\n"
            "    off                  disabled\n"
            "    a-name-of-25-characters-x \xe2\x9c\x93 synced (T)\n"
            "    pending              \xe2\x9c\x97 not synced\n");
  EXPECT_EQ(plain.out.find("secret-token-value"), std::string::npos);

  auto json = status({"--json"});
  EXPECT_EQ(json.status, 0) << json.err;
  EXPECT_NE(json.out.find("  \"config_hash\": \"" + digest + "\",\n"), std::string::npos);
  EXPECT_NE(json.out.find("  \"last_sync\": \"2025-03-02T10:00:00Z\",\n"), std::string::npos);
  EXPECT_NE(json.out.find("  \"skills\": 2,\n"), std::string::npos);
  EXPECT_EQ(json.out.find("nginx"), std::string::npos);  // apps are not part of the JSON form
  EXPECT_EQ(json.out.find("secret-token-value"), std::string::npos);
}

TEST_F(StatusTest, UnreadableFilesFallBack) {
  writeRecord("dev-1", "t");
  const std::string head =
      "\nDevice Status:\n  UUID:        dev-1\n  Onboarded:   2025-03-01T14:05:09+08:00\n"
      "  Last Sync:   Never\n  Config:      Not synced\n  Skills:      0 synced\n"
      "  Gitea URL:   https://git.example/a?b=1&c=<d>\n  Repository:  acme/fleet\n";
  dir_.write("device/.sync-state.json", "{\"last_sync\": ");

  struct Case {
    const char* name;
    const char* configYaml;
    const char* appStates;
    std::string apps;
  };
  const Case cases[] = {
      {"broken config.yaml", "apps:\n  a: 1\n", "{}", ""},
      {"empty apps list", "apps: []\n", "{}", ""},
      {"no apps key", "device: {name: x}\n", "{}", ""},
      {"broken app states", "apps:\n  - name: a\n  - name: b\n    enabled: false\n", "{\"a\": ",
       "  Apps:\n    a                    \xe2\x9c\x97 not synced\n"
       "    b                    disabled\n"},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    dir_.write("device/config.yaml", tc.configYaml);
    dir_.write("home/.korvane/app-states.json", tc.appStates);
    auto r = status();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, head + tc.apps);
  }
}

TEST_F(StatusTest, LocalPathFlagAndStateFolderFromHome) {
  dir_.write("other/device.json",
             "{\"device_uuid\": \"dev-2\", \"repo_owner\": \"\", \"repo_name\": \"\"}");
  dir_.write("other/config.yaml", "apps:\n  - name: a\n");
  dir_.write("other/.korvane/app-states.json", "{\"a\": {\"synced_at\": \"wrong folder\"}}");
  dir_.write("home/.korvane/app-states.json", "{\"a\": {\"synced_at\": \"T\"}}");
  auto r = status({"--local-path", dir_.file("other")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("  UUID:        dev-2\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  Repository:  /\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("    a                    \xe2\x9c\x93 synced (T)\n"), std::string::npos)
      << r.out;
}

TEST_F(StatusTest, ABrokenRecordIsTheOnlyFailure) {
  dir_.write("device/device.json", "{\"device_uuid\": ");
  for (std::vector<std::string> flags : {std::vector<std::string>{}, {"--json"}}) {
    auto r = status(flags);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(r.err.empty());
  }
}

}  // namespace
}  // namespace korvane
