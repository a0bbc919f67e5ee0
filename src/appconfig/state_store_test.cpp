/*
 * Exercises the state stores against real files in a temporary folder. It covers the exact JSON
 * text and permissions written, the round trip of optional members, and how broken app-states
 * files load and are replaced. It also covers the fallback to the working folder and the hashes
 * store's load, which never fails.
 */
#include "appconfig/state_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "testing/temp_dir.h"

namespace korvane::appconfig {
namespace {

AppState synced(std::string hash, std::string at) {
  AppState st;
  st.ConfigHash = std::move(hash);
  st.SyncedAt = std::move(at);
  return st;
}

mode_t modeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 0777;
}

TEST(StateStoreTest, SavesSortedEntriesWithTheirFixedMembers) {
  test::TempDir dir;
  Settings settings;
  // The state folder is derived from homeDir, so pointing it into the temporary folder keeps the
  // test off the real home.
  settings.homeDir = dir.file("home");
  EXPECT_EQ(getAppStatesFile(settings), dir.file("home/.korvane/app-states.json"));

  ::umask(022);
  ASSERT_TRUE(saveAppStateForApp(settings, "beta", synced("sha256:b", "t1")));
  ASSERT_TRUE(saveAppStateForApp(settings, "alpha", synced("sha256:a", "t2")));
  // beta is saved first, yet alpha comes first in the file, because entries are written in key
  // order.
  EXPECT_EQ(dir.read("home/.korvane/app-states.json"),
            "{\n"
            "  \"alpha\": {\n"
            "    \"config_hash\": \"sha256:a\",\n"
            "    \"server_version\": \"\",\n"
            "    \"synced_at\": \"t2\"\n"
            "  },\n"
            "  \"beta\": {\n"
            "    \"config_hash\": \"sha256:b\",\n"
            "    \"server_version\": \"\",\n"
            "    \"synced_at\": \"t1\"\n"
            "  }\n"
            "}");
  EXPECT_EQ(modeOf(dir.file("home/.korvane")), 0700u);
  EXPECT_EQ(modeOf(dir.file("home/.korvane/app-states.json")), 0600u);
  EXPECT_FALSE(dir.exists("home/.korvane/app-states.json.tmp"));

  EXPECT_EQ(loadSyncStateForApp(settings, "alpha").ConfigHash, "sha256:a");
  // An app with no entry reads as an empty state rather than an error.
  EXPECT_EQ(loadSyncStateForApp(settings, "gamma").ConfigHash, "");

  // Replacing one entry keeps the others as read.
  ASSERT_TRUE(saveAppStateForApp(settings, "beta", synced("sha256:c", "t3")));
  auto states = loadAppStates(settings);
  ASSERT_TRUE(states);
  EXPECT_EQ(states->at("alpha").SyncedAt, "t2");
  EXPECT_EQ(states->at("beta").ConfigHash, "sha256:c");
}

TEST(StateStoreTest, OptionalMembersRoundTrip) {
  AppSyncStates states;
  states["x"] = AppState{"h", "v", "t", "boom", 3};
  const std::string text = encodeAppStates(states);
  // Both optional members appear, last_error before files_count, with files_count the last member
  // of the entry.
  EXPECT_NE(text.find("\"last_error\": \"boom\",\n    \"files_count\": 3\n"), std::string::npos)
      << text;
  auto back = decodeAppStates(text);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->at("x").LastError, "boom");
  EXPECT_EQ(back->at("x").FilesCount, 3);
  EXPECT_EQ(encodeAppStates({}), "{}");
}

TEST(StateStoreTest, BrokenStoresAreReplacedOnSave) {
  struct Case {
    const char* content;
    bool loads;
    bool keepsA;  // the entry "a" survives the save
  };
  // null loads as empty, and an unknown member is ignored so a survives. A wrongly typed member, a
  // non-object and truncated text fail to load, and the save then starts from an empty map.
  const Case cases[] = {
      {"null", true, false},
      {"{\"a\": {\"config_hash\": \"h\", \"unknown\": 1}}", true, true},
      {"{\"a\": {\"config_hash\": 7}}", false, false},
      {"[1]", false, false},
      {"{\"a\": ", false, false},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.content);
    test::TempDir dir;
    Settings settings;
    settings.homeDir = dir.path();
    dir.write(".korvane/app-states.json", tc.content);
    EXPECT_EQ(loadAppStates(settings).has_value(), tc.loads);
    // Whatever the file holds, an app with no entry reads as an empty hash.
    EXPECT_EQ(loadSyncStateForApp(settings, "new").ConfigHash, "");

    ASSERT_TRUE(saveAppStateForApp(settings, "new", synced("h2", "t")));
    auto states = loadAppStates(settings);
    ASSERT_TRUE(states);
    EXPECT_EQ(states->at("new").ConfigHash, "h2");
    EXPECT_EQ(states->size(), tc.keepsA ? 2u : 1u);
    if (tc.keepsA) {
      EXPECT_EQ(states->at("a").ConfigHash, "h");
    }
  }
}

TEST(StateStoreTest, UnknownHomeUsesTheWorkingFolder) {
  test::TempDir dir;
  char previous[4096];
  ASSERT_NE(::getcwd(previous, sizeof previous), nullptr);
  ASSERT_EQ(::chdir(dir.path().c_str()), 0);
  // With homeDir empty the state path is relative and resolves against the working folder, which
  // is restored before asserting so that a failure cannot leave the process elsewhere.
  Settings settings;  // homeDir empty
  EXPECT_EQ(getAppStatesFile(settings), ".korvane/app-states.json");
  auto saved = saveAppStateForApp(settings, "a", synced("h", "t"));
  ASSERT_EQ(::chdir(previous), 0);
  ASSERT_TRUE(saved) << saved.error().message;
  EXPECT_TRUE(dir.exists(".korvane/app-states.json"));
}

TEST(FileHashesTest, LoadNeverFailsAndSaveReplacesWhole) {
  test::TempDir dir;
  const std::string path = dir.file(".korvane-hashes.json");
  EXPECT_TRUE(loadFileHashes(path).empty());

  // Truncated text, null, an array, a non-string digest and a bare string each load as an empty
  // map.
  for (const char* broken : {"{\"a\": \"sha", "null", "[]", "{\"a\": 1}", "\"x\""}) {
    SCOPED_TRACE(broken);
    dir.write(".korvane-hashes.json", broken);
    FileHashes hashes = loadFileHashes(path);
    EXPECT_TRUE(hashes.empty());
  }

  ::umask(022);
  ::unlink(path.c_str());
  FileHashes hashes{{"nginx.conf", "sha256:1"}, {"conf.d/site.conf", "sha256:2"}};
  ASSERT_TRUE(saveFileHashes(path, hashes));
  // Keys come out sorted, so conf.d/site.conf precedes nginx.conf.
  EXPECT_EQ(dir.read(".korvane-hashes.json"),
            "{\n  \"conf.d/site.conf\": \"sha256:2\",\n  \"nginx.conf\": \"sha256:1\"\n}");
  EXPECT_EQ(modeOf(path), 0600u);
  EXPECT_FALSE(dir.exists(".korvane-hashes.json.tmp"));
  EXPECT_EQ(loadFileHashes(path), hashes);

  ASSERT_TRUE(saveFileHashes(path, {}));
  EXPECT_EQ(dir.read(".korvane-hashes.json"), "{}");

  // Saving into a folder that does not exist fails, because the hashes save creates no folders,
  // unlike the app-states save.
  EXPECT_FALSE(saveFileHashes(dir.file("missing/.korvane-hashes.json"), hashes));
}

}  // namespace
}  // namespace korvane::appconfig
