/*
 * Tests the device record's file form and its storage: the exact encoded text, the decoding rules,
 * rejected inputs, and, on a real temporary folder, paths, modes, error prefixes and what stays on
 * disk when a save fails. fullRecord fills every field, and its token holds characters that the
 * writer escapes, so a round trip also covers escaping. The DeviceRecordStore fixture fixes the
 * umask for each test and points localPath at "store" under a fresh TempDir. Several tests put
 * files or folders in the way to force one failure at a time.
 */
#include "device/config.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "platform/files.h"
#include "testing/temp_dir.h"

namespace korvane {
namespace {

// Every optional part is set, including a LastSync and all three identifier members, so
// comparisons cover the whole record.
Config fullRecord() {
  Config c;
  c.DeviceUUID = "device-0f8fad5b-d9cb-469f-a165-70867728950e";
  c.Token = "tok&en<>";
  c.GiteaURL = "https://gitea.korvane.example";
  c.RepoOwner = "acme";
  c.RepoName = "fleet";
  c.OnboardedAt = "2025-03-01T14:05:09+08:00";
  c.LastSync = "2025-03-02T00:00:00Z";
  c.UserIdentifier = {"pi@example.com", "+15550100", "u-42"};
  return c;
}

TEST(DeviceRecordEncode, FileForm) {
  EXPECT_EQ(encodeConfig(fullRecord()),
            "{\n"
            "  \"device_uuid\": \"device-0f8fad5b-d9cb-469f-a165-70867728950e\",\n"
            "  \"token\": \"tok\\u0026en\\u003c\\u003e\",\n"
            "  \"gitea_url\": \"https://gitea.korvane.example\",\n"
            "  \"repo_owner\": \"acme\",\n"
            "  \"repo_name\": \"fleet\",\n"
            "  \"onboarded_at\": \"2025-03-01T14:05:09+08:00\",\n"
            "  \"last_sync\": \"2025-03-02T00:00:00Z\",\n"
            "  \"user_identifier\": {\n"
            "    \"email\": \"pi@example.com\",\n"
            "    \"phone\": \"+15550100\",\n"
            "    \"user_id\": \"u-42\"\n"
            "  }\n"
            "}");

  // Empty strings are still written, LastSync with no value is left out, and the identifier
  // becomes an empty object.
  Config bare;
  bare.Token = "t";
  EXPECT_EQ(encodeConfig(bare),
            "{\n"
            "  \"device_uuid\": \"\",\n"
            "  \"token\": \"t\",\n"
            "  \"gitea_url\": \"\",\n"
            "  \"repo_owner\": \"\",\n"
            "  \"repo_name\": \"\",\n"
            "  \"onboarded_at\": \"\",\n"
            "  \"user_identifier\": {}\n"
            "}");

  // A present but empty LastSync is written, and only the one non-empty identifier member appears.
  Config phoneOnly;
  phoneOnly.LastSync = "";  // present but empty is still written
  phoneOnly.UserIdentifier.Phone = "1";
  std::string text = encodeConfig(phoneOnly);
  EXPECT_NE(text.find("  \"last_sync\": \"\",\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\"user_identifier\": {\n    \"phone\": \"1\"\n  }\n}"), std::string::npos)
      << text;
}

TEST(DeviceRecordDecode, ReadingRules) {
  Config tokenOnly;
  tokenOnly.Token = "T";
  Config uuidOnly;
  uuidOnly.DeviceUUID = "device-x";
  Config emptySync;
  emptySync.LastSync = "";

  struct Case {
    std::string name;
    std::string text;
    Config want;
  } cases[] = {
      {"round trip", encodeConfig(fullRecord()), fullRecord()},
      {"empty object", "{}", Config{}},
      {"null document", "null", Config{}},
      {"null with white space", " \n null \t\n", Config{}},
      {"capital key", R"({"TOKEN":"T"})", tokenOnly},
      {"mixed case key", R"({"Device_UUID":"device-x"})", uuidOnly},
      {"exact key wins", R"({"Token":"no","token":"T","TOKEN":"no"})", tokenOnly},
      {"nulls are absent", R"({"token":"T","last_sync":null,"user_identifier":null,"gitea_url":null})",
       tokenOnly},
      {"empty last_sync is present", R"({"last_sync":""})", emptySync},
      {"unknown members ignored", R"({"extra":[1,{"a":null}],"token":"T","n":3})", tokenOnly},
      {"any order and spacing",
       "{\"user_identifier\":{\"user_id\":\"u-42\",\"EMAIL\":\"pi@example.com\",\"phone\":\"+15550100\"},"
       "\"last_sync\":\"2025-03-02T00:00:00Z\",\"onboarded_at\":\"2025-03-01T14:05:09+08:00\","
       "\"repo_name\":\"fleet\",\"repo_owner\":\"acme\",\"gitea_url\":\"https://gitea.korvane.example\","
       "\"token\":\"tok\\u0026en<>\",   \"device_uuid\" : \"device-0f8fad5b-d9cb-469f-a165-70867728950e\"}",
       fullRecord()},
  };
  for (const auto& c : cases) {
    auto got = decodeConfig(c.text);
    ASSERT_TRUE(got.has_value()) << c.name << ": " << got.error().message;
    EXPECT_EQ(*got, c.want) << c.name;
  }
}

TEST(DeviceRecordDecode, Rejects) {
  struct Case {
    std::string text;
    // An empty want means the message comes from the JSON parser, so only its presence is checked;
    // these cover empty text, truncation, trailing text and two documents.
    std::string want;  // the whole message when it is ours, else empty
  } cases[] = {
      {"", ""},
      {"   ", ""},
      {"{\"token\":\"T\"", ""},
      {"{} x", ""},
      {"{}{}", ""},
      {"[]", "json: cannot unmarshal array into a device record"},
      {"\"device\"", "json: cannot unmarshal string into a device record"},
      {"42", "json: cannot unmarshal number into a device record"},
      {R"({"token":5})", "json: cannot unmarshal number into field token of type string"},
      {R"({"last_sync":false})", "json: cannot unmarshal bool into field last_sync of type string"},
      {R"({"user_identifier":"pi"})",
       "json: cannot unmarshal string into field user_identifier of type object"},
      {R"({"user_identifier":{"email":["a"]}})",
       "json: cannot unmarshal array into field email of type string"},
  };
  for (const auto& c : cases) {
    auto got = decodeConfig(c.text);
    ASSERT_FALSE(got.has_value()) << "accepted: " << c.text;
    EXPECT_FALSE(got.error().message.empty());
    if (!c.want.empty()) {
      EXPECT_EQ(got.error().message, c.want);
    }
  }
}

class DeviceRecordStore : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fixed umask of 022 makes the checked modes independent of the environment running the
    // tests; it is restored in TearDown.
    oldMask_ = umask(022);
    settings_.localPath = tmp_.file("store");
  }
  void TearDown() override { umask(oldMask_); }
  static mode_t modeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    // The mask keeps the permission bits and the setuid, setgid and sticky bits, and drops the
    // file type bits.
    return st.st_mode & 07777;
  }
  std::string file() const { return settings_.localPath + "/device.json"; }

  test::TempDir tmp_;
  mode_t oldMask_ = 0;
  Settings settings_;
};

TEST_F(DeviceRecordStore, PathOfTheRecord) {
  EXPECT_EQ(getDeviceFile(settings_), file());
  Settings s;
  s.localPath = "";
  EXPECT_EQ(getDeviceFile(s), "device.json");
  // The joined path removes the doubled slash and the trailing slash before adding the file name.
  s.localPath = "/home/pi//.korvane/";
  EXPECT_EQ(getDeviceFile(s), "/home/pi/.korvane/device.json");
}

TEST_F(DeviceRecordStore, MissingFolderOrFileIsNoRecord) {
  // Neither the folder nor the file exists; the result is success holding no record.
  settings_.localPath = tmp_.file("no/such/folder");
  auto got = loadConfig(settings_);
  ASSERT_TRUE(got.has_value()) << got.error().message;
  EXPECT_FALSE(got->has_value());
}

TEST_F(DeviceRecordStore, SaveCreatesPrivateFoldersAndFileAndReadsBack) {
  settings_.localPath = tmp_.file("a/b/c");
  ASSERT_TRUE(saveConfig(settings_, fullRecord()));

  // Each of the three new folders must be 0700, the record 0600, and no temporary file may remain.
  for (const char* dir : {"a", "a/b", "a/b/c"}) EXPECT_EQ(modeOf(tmp_.file(dir)), 0700u) << dir;
  EXPECT_EQ(modeOf(file()), 0600u);
  EXPECT_FALSE(tmp_.exists("a/b/c/device.json.tmp"));
  auto bytes = readFile(file());
  ASSERT_TRUE(bytes.has_value());
  EXPECT_EQ(*bytes, encodeConfig(fullRecord()));
  // The escaped form is what reaches the disk, not the raw token.
  EXPECT_NE(bytes->find("tok\\u0026en"), std::string::npos);

  auto got = loadConfig(settings_);
  ASSERT_TRUE(got.has_value()) << got.error().message;
  ASSERT_TRUE(got->has_value());
  EXPECT_EQ(**got, fullRecord());
}

TEST_F(DeviceRecordStore, SaveReplacesRecordAndLeftoverTemp) {
  ASSERT_TRUE(makeDirs(settings_.localPath, 0755));
  // The old record holds extra members and a second token key; it is replaced whole, not merged.
  tmp_.write("store/device.json", R"({"token":"old","extra":"member","TOKEN":"x"})", 0600);
  // A large leftover temporary file with a wider mode must not survive or change the result.
  tmp_.write("store/device.json.tmp", std::string(4096, 'j'), 0644);

  Config fresh;
  fresh.Token = "new";
  ASSERT_TRUE(saveConfig(settings_, fresh));
  EXPECT_EQ(modeOf(settings_.localPath), 0755u);  // existing folders keep their mode
  EXPECT_FALSE(tmp_.exists("store/device.json.tmp"));
  EXPECT_EQ(*readFile(file()), encodeConfig(fresh));
}

TEST_F(DeviceRecordStore, LoadErrorsCarryTheirPrefix) {
  ASSERT_TRUE(makeDirs(settings_.localPath, 0700));
  struct Case {
    std::string content;  // written as the record; "<dir>" makes the record path a folder
    std::string prefix;
  } cases[] = {
      {"", "failed to parse device file: "},
      {"{\"token\":1}", "failed to parse device file: json: cannot unmarshal number"},
      {"{} trailing", "failed to parse device file: "},
      {"<dir>", "failed to read device file: "},
  };
  for (const auto& c : cases) {
    // removeAll clears what the previous case left at the record path, whether a file or a folder.
    ASSERT_TRUE(removeAll(file()));
    if (c.content == "<dir>") {
      ASSERT_EQ(mkdir(file().c_str(), 0700), 0);
    } else {
      tmp_.write("store/device.json", c.content);
    }
    auto got = loadConfig(settings_);
    ASSERT_FALSE(got.has_value()) << c.content;
    EXPECT_TRUE(got.error().message.starts_with(c.prefix)) << got.error().message;
    // A non-null cause shows the prefixed error still carries the underlying one, and isNotFound
    // being false keeps callers from taking these failures for a missing record.
    EXPECT_NE(got.error().cause, nullptr);
    EXPECT_FALSE(got.error().isNotFound());
  }

  // A file where a folder is expected is an error, not a missing record.
  tmp_.write("plain", "x");
  // The record path runs through a regular file, which fails differently from a missing folder.
  settings_.localPath = tmp_.file("plain");
  auto got = loadConfig(settings_);
  ASSERT_FALSE(got.has_value());
  EXPECT_TRUE(got.error().message.starts_with("failed to read device file: "))
      << got.error().message;
}

TEST_F(DeviceRecordStore, SaveFailuresKeepThePreviousRecord) {
  // The storage folder cannot be created: a file stands in its way.
  tmp_.write("plain", "x");
  Settings blocked;
  blocked.localPath = tmp_.file("plain/sub");
  auto st = saveConfig(blocked, fullRecord());
  ASSERT_FALSE(st.has_value());
  EXPECT_TRUE(st.error().message.starts_with("failed to create directory: ")) << st.error().message;

  ASSERT_TRUE(saveConfig(settings_, fullRecord()));
  const std::string previous = *readFile(file());

  // The temporary file cannot be written: a folder holds its name.
  ASSERT_EQ(mkdir((file() + ".tmp").c_str(), 0700), 0);
  // The temporary name is taken by a folder, so writing fails before the rename and the previous
  // record stays byte for byte.
  st = saveConfig(settings_, Config{});
  ASSERT_FALSE(st.has_value());
  EXPECT_TRUE(st.error().message.starts_with("failed to write config: ")) << st.error().message;
  EXPECT_EQ(*readFile(file()), previous);
  ASSERT_TRUE(removeAll(file() + ".tmp"));

  // The rename fails: the record's name is a folder that is not empty. The error is the
  // rename's own, and the temporary file stays behind.
  ASSERT_TRUE(removeAll(file()));
  // A non-empty folder at the record path makes the rename fail after the temporary file was
  // written in full.
  ASSERT_TRUE(makeDirs(file() + "/inner", 0700));
  st = saveConfig(settings_, fullRecord());
  ASSERT_FALSE(st.has_value());
  EXPECT_TRUE(st.error().message.starts_with("rename ")) << st.error().message;
  EXPECT_NE(st.error().message.find(file() + ".tmp"), std::string::npos) << st.error().message;
  // The temporary file left behind holds the complete new record.
  EXPECT_EQ(*readFile(file() + ".tmp"), encodeConfig(fullRecord()));
}

}  // namespace
}  // namespace korvane
