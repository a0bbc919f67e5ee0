/*
 * Checks the file helpers inside a fresh folder per test, made by mkdtemp in SetUp and removed
 * with removeAll in TearDown. It then checks hashContent against known SHA-256 values and rfc3339
 * under several TZ settings.
 */
#include "platform/files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <gtest/gtest.h>

#include "platform/digest.h"
#include "platform/timefmt.h"
#include "testing/scoped_env.h"

namespace korvane {
namespace {

class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/korvane-files-XXXXXX";
    // mkdtemp replaces the XXXXXX in tmpl in place, so tmpl then names the created folder.
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { (void)removeAll(dir_); }
  mode_t modeOf(const std::string& p) {
    struct stat st {};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    // 07777 keeps permission and special bits and drops the file type; lstat reports on a link
    // itself.
    return st.st_mode & 07777;
  }
  std::string dir_;
};

TEST_F(FilesTest, ReadTellsNotFoundApart) {
  auto missing = readFile(dir_ + "/nope/x");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().isNotFound());
  EXPECT_EQ(missing.error().message, "open " + dir_ + "/nope/x: no such file or directory");

  // Opening a folder read-only succeeds, and the read fails instead with an errno other than
  // ENOENT.
  auto isDir = readFile(dir_);
  ASSERT_FALSE(isDir);
  EXPECT_FALSE(isDir.error().isNotFound());

  ASSERT_TRUE(writeFileSynced(dir_ + "/f", "data", 0600));
  auto underFile = readFile(dir_ + "/f/x");
  ASSERT_FALSE(underFile);
  EXPECT_FALSE(underFile.error().isNotFound());  // ENOTDIR is not "missing"
  EXPECT_EQ(readFile(dir_ + "/f").value(), "data");
}

TEST_F(FilesTest, MakeDirsModesOnlyForCreatedFolders) {
  ::umask(022);
  ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
  ASSERT_TRUE(makeDirs(dir_ + "/a/b/c", 0700));
  EXPECT_EQ(modeOf(dir_ + "/a"), 0700u);
  EXPECT_EQ(modeOf(dir_ + "/a/b/c"), 0700u);
  // The existing folder keeps 0755 although 0700 was requested.
  EXPECT_EQ(modeOf(dir_), 0755u);
  ASSERT_TRUE(writeFileSynced(dir_ + "/file", "", 0644));
  auto blocked = makeDirs(dir_ + "/file/sub", 0700);
  ASSERT_FALSE(blocked);
  // stat of file/sub fails, and the recursion reaches file, which exists and is not a folder, so
  // makeDirs reports ENOTDIR as "mkdir".
  EXPECT_NE(blocked.error().message.find("not a directory"), std::string::npos);
}

TEST_F(FilesTest, ReplaceFileKeepsModeOfExistingTempAndRenames) {
  ::umask(022);
  std::string target = dir_ + "/state.json";
  ASSERT_TRUE(replaceFile(target, "one", 0600));
  EXPECT_EQ(readFile(target).value(), "one");
  EXPECT_EQ(modeOf(target), 0600u);
  EXPECT_NE(::access((target + ".tmp").c_str(), F_OK), 0);

  auto r = replaceFile(dir_ + "/missing/state.json", "x", 0600);
  ASSERT_FALSE(r);
  // The temp file cannot be opened in a missing folder, so the Write stage fails.
  EXPECT_EQ(r.error().stage, ReplaceStage::Write);

  ASSERT_EQ(::mkdir((dir_ + "/isdir").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir((dir_ + "/isdir/sub").c_str(), 0755), 0);
  // The temp is written beside the folder, then renaming a file onto a non-empty folder fails, so
  // the Rename stage fails.
  auto ren = replaceFile(dir_ + "/isdir", "x", 0600);
  ASSERT_FALSE(ren);
  EXPECT_EQ(ren.error().stage, ReplaceStage::Rename);
  EXPECT_EQ(ren.error().error.message.rfind("rename " + dir_ + "/isdir.tmp " + dir_ + "/isdir: ", 0), 0u);
}

TEST_F(FilesTest, RemoveAllNeverFollowsLinks) {
  std::string outside = dir_ + "/outside";
  std::string local = dir_ + "/local";
  ASSERT_TRUE(makeDirs(outside + "/keep", 0755));
  ASSERT_TRUE(writeFileSynced(outside + "/keep/f", "x", 0644));
  ASSERT_TRUE(makeDirs(local + "/sub/deeper", 0700));
  ASSERT_TRUE(writeFileSynced(local + "/sub/deeper/f", "x", 0644));
  // A link inside the tree pointing outside it: removing local must unlink the link without
  // touching outside.
  ASSERT_EQ(::symlink(outside.c_str(), (local + "/link").c_str()), 0);
  ASSERT_EQ(::symlink(outside.c_str(), (dir_ + "/locallink").c_str()), 0);

  ASSERT_TRUE(removeAll(dir_ + "/locallink"));  // a link as the root goes, its target stays
  EXPECT_EQ(readFile(outside + "/keep/f").value(), "x");
  ASSERT_TRUE(removeAll(local));
  EXPECT_NE(::access(local.c_str(), F_OK), 0);
  EXPECT_EQ(readFile(outside + "/keep/f").value(), "x");
  EXPECT_TRUE(removeAll(dir_ + "/never-existed"));
  EXPECT_TRUE(removeAll(""));
}

TEST(Digest, Sha256) {
  EXPECT_EQ(hashContent(""), "sha256:e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(hashContent("abc"), "sha256:ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(TimeFormat, Rfc3339) {
  const struct {
    const char* zone;
    std::time_t seconds;
    const char* want;
  } cases[] = {
      {"UTC", 0, "1970-01-01T00:00:00Z"},
      {"Asia/Singapore", 1740809109, "2025-03-01T14:05:09+08:00"},  // +08:00 all year
      {"Etc/GMT+5", 0, "1969-12-31T19:00:00-05:00"},  // zone names invert the sign
      {"Asia/Kolkata", 0, "1970-01-01T05:30:00+05:30"},
  };
  for (const auto& c : cases) {
    // TZ is set for this iteration only, and tzset makes the time functions reread it.
    test::ScopedEnv zone("TZ", c.zone);
    tzset();
    EXPECT_EQ(rfc3339(c.seconds), c.want) << c.zone;
  }
  tzset();  // the process's own zone again
}

}  // namespace
}  // namespace korvane
