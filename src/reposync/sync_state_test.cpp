/*
 * Tests the sync state's JSON encoding, its decoding rules, and the load/save pair against a
 * temporary folder. The save checks cover the folder and file modes and the error prefix each
 * failing step adds. Encoding is compared byte for byte, so these tests fix the writer's
 * indentation, member order and escaping.
 */
#include "reposync/sync_state.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "testing/temp_dir.h"

namespace korvane {
namespace {

TEST(SyncStateTest, EncodesOnlySetMembersInOrder) {
  SyncState onlyTime;
  onlyTime.LastSync = "2025-03-01T14:05:09+08:00";
  // Output uses two-space indentation, and a state with only LastSync set writes only that key.
  EXPECT_EQ(encodeSyncState(onlyTime), "{\n  \"last_sync\": \"2025-03-01T14:05:09+08:00\"\n}");
  EXPECT_EQ(encodeSyncState(SyncState{}), "{}");

  SyncState full;
  full.LastSync = "t<1>";
  full.ConfigHash = "sha256:ab";
  // Keys are inserted out of order to show that the output is sorted by byte value: "Alpha&" comes
  // before "zeta" because upper case sorts before lower case.
  full.Skills["zeta"] = Skill{"1.0.0", "", "t2"};
  full.Skills["Alpha&"] = Skill{"1.0.0", "", "t3"};
  EXPECT_EQ(encodeSyncState(full),
            "{\n"
            "  \"last_sync\": \"t\\u003c1\\u003e\",\n"
            "  \"config_hash\": \"sha256:ab\",\n"
            "  \"skills\": {\n"
            "    \"Alpha\\u0026\": {\n"
            "      \"version\": \"1.0.0\",\n"
            "      \"hash\": \"\",\n"
            "      \"synced_at\": \"t3\"\n"
            "    },\n"
            "    \"zeta\": {\n"
            "      \"version\": \"1.0.0\",\n"
            "      \"hash\": \"\",\n"
            "      \"synced_at\": \"t2\"\n"
            "    }\n"
            "  }\n"
            "}");
  // Decoding the encoded text must give the same values back, with the escapes undone.
  auto back = decodeSyncState(encodeSyncState(full));
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(back->LastSync, full.LastSync);
  EXPECT_EQ(back->ConfigHash, full.ConfigHash);
  ASSERT_EQ(back->Skills.size(), 2u);
  EXPECT_EQ(back->Skills.at("Alpha&").SyncedAt, "t3");
  EXPECT_EQ(back->Skills.at("zeta").Version, "1.0.0");
}

TEST(SyncStateTest, DecodeRules) {
  // A bare null is accepted as an empty state.
  auto nullDoc = decodeSyncState("null");
  ASSERT_TRUE(nullDoc);
  EXPECT_TRUE(nullDoc->LastSync.empty() && nullDoc->Skills.empty());

  // Covers an upper-case top-level key, a null string member, an unknown array member and a
  // differently cased key inside a skill, all of which decode without error.
  auto loose = decodeSyncState(
      R"({"LAST_SYNC": "t", "config_hash": null, "other": [1], "skills": {"s": {"Version": "2"}}})");
  ASSERT_TRUE(loose) << loose.error().message;
  EXPECT_EQ(loose->LastSync, "t");
  EXPECT_EQ(loose->ConfigHash, "");
  EXPECT_EQ(loose->Skills.at("s").Version, "2");

  // In order, these are: wrong top-level type, wrong member type, skills not an object, an entry
  // not an object, truncated JSON and empty text.
  for (const char* bad : {"[]", "{\"last_sync\": 5}", "{\"skills\": []}",
                          "{\"skills\": {\"s\": \"x\"}}", "{\"last_sync\": \"t\"", ""}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(decodeSyncState(bad));
  }
}

TEST(SyncStateTest, LoadAndSaveRoundTrip) {
  test::TempDir dir;
  Settings settings;
  // Two levels of missing folders, so saving must create both.
  settings.localPath = dir.file("a/b");
  EXPECT_EQ(getSyncStateFile(settings), dir.file("a/b/.sync-state.json"));

  // Before any save the file is missing, which loads as an empty optional rather than an error.
  auto none = loadSyncState(settings);
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);

  ::umask(022);
  SyncState state;
  state.LastSync = "t";
  state.Skills["s"] = Skill{"1.0.0", "", "t"};
  ASSERT_TRUE(saveSyncState(settings, state));
  // With umask 022 a default folder would be 0755. So 0700 and 0600 show that saving sets the
  // private modes itself.
  struct stat st {};
  ASSERT_EQ(::stat(dir.file("a/b").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat(dir.file("a/b/.sync-state.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // The replacement must leave no temporary file behind.
  EXPECT_FALSE(dir.exists("a/b/.sync-state.json.tmp"));

  auto loaded = loadSyncState(settings);
  ASSERT_TRUE(loaded && *loaded);
  EXPECT_EQ((*loaded)->Skills.at("s").Version, "1.0.0");
  EXPECT_EQ((*loaded)->Skills.at("s").Hash, "");

  // An existing folder keeps its permissions.
  ASSERT_EQ(::chmod(dir.file("a/b").c_str(), 0750), 0);
  // Saving again over an existing folder must not reset its mode to the private one.
  ASSERT_TRUE(saveSyncState(settings, state));
  ASSERT_EQ(::stat(dir.file("a/b").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0750u);

  // A truncated file makes load fail with the parse prefix instead of returning an empty state.
  dir.write("a/b/.sync-state.json", "{\"last_sync\": ");
  auto corrupt = loadSyncState(settings);
  ASSERT_FALSE(corrupt);
  EXPECT_EQ(corrupt.error().message.rfind("failed to parse sync state: ", 0), 0u);
}

TEST(SyncStateTest, SaveFailuresNameTheStep) {
  test::TempDir dir;
  dir.write("file", "x");
  Settings settings;
  // A path below a regular file cannot be created, so the first step fails.
  settings.localPath = dir.file("file/sub");
  auto s = saveSyncState(settings, SyncState{});
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().message.rfind("failed to create directory: ", 0), 0u) << s.error().message;

  // The target is a non-empty folder: the write succeeds, the rename fails unwrapped.
  settings.localPath = dir.file("d");
  dir.write("d/.sync-state.json/keep", "x");
  s = saveSyncState(settings, SyncState{});
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().message.rfind("rename ", 0), 0u) << s.error().message;

  // The temporary name is taken by a folder: the write fails.
  dir.write("e/.sync-state.json.tmp/keep", "x");
  settings.localPath = dir.file("e");
  s = saveSyncState(settings, SyncState{});
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().message.rfind("failed to write sync state: ", 0), 0u) << s.error().message;

  // The state file's name is taken by a folder, so reading fails with an error other than
  // not-found and gets the read prefix.
  settings.localPath = dir.file("unreadable");
  dir.write("unreadable/.sync-state.json/x", "");
  auto r = loadSyncState(settings);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message.rfind("failed to read sync state: ", 0), 0u) << r.error().message;
}

}  // namespace
}  // namespace korvane
