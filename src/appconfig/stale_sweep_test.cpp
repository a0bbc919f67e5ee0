#include "appconfig/stale_sweep.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <string>

#include "testing/temp_dir.h"

namespace korvane::appconfig {
namespace {

using ::testing::UnorderedElementsAreArray;

enum class Outcome { Kept, Removed, Dropped };

// One run of a directory app: the top folder listed a.conf, conf.d/ (dir), secret (excluded,
// so absent), link (symlink), swapped (now a dir); conf.d listed site.conf and deep/ (dir);
// deep listed x.conf; conf.d/broken/ (dir) could not be listed; flat listed as a file.
ListedTree sampleRun() {
  ListedTree t;
  t.markListed("");
  t.add("", "a.conf", "file");
  t.add("", "conf.d", "dir");
  t.add("", "link", "symlink");
  t.add("", "swapped", "dir");
  t.add("", "flat", "file");
  t.add("conf.d", "site.conf", "file");
  t.add("conf.d", "deep", "dir");
  t.add("conf.d", "broken", "dir");
  t.add("conf.d/deep", "x.conf", "file");
  t.markListed("swapped");
  t.markListed("conf.d");
  t.markListed("conf.d/deep");
  return t;
}

TEST(PlanSweep, DecidesEachKey) {
  const struct {
    const char* key;
    Outcome outcome;
  } cases[] = {
      {"a.conf", Outcome::Kept},                    // listed at the top
      {"gone.conf", Outcome::Removed},              // top folder no longer lists it
      {"secret", Outcome::Removed},                 // excluded since it was installed
      {"link", Outcome::Kept},                      // listed, of a kind we never follow
      {"swapped", Outcome::Removed},                // was a file, is now a folder
      {"conf.d", Outcome::Removed},                 // tracked as a file, listed as a folder
      {"conf.d/site.conf", Outcome::Kept},          // listed in a subfolder
      {"conf.d/old.conf", Outcome::Removed},        // gone from a subfolder that was listed
      {"conf.d/deep/x.conf", Outcome::Kept},
      {"conf.d/deep/y.conf", Outcome::Removed},
      {"conf.d/site.conf/z", Outcome::Removed},     // a file on the way where a folder was
      {"conf.d/broken/kept.conf", Outcome::Kept},   // subfolder whose listing failed
      {"conf.d/broken/a/b.conf", Outcome::Kept},
      {"gonedir/f.conf", Outcome::Removed},         // whole subfolder gone from the top
      {"secret/f.conf", Outcome::Removed},          // folder excluded since
      {"flat/f.conf", Outcome::Removed},            // folder replaced by a file
      {"link/f.conf", Outcome::Kept},               // never descended
      {".korvane-hashes.json", Outcome::Kept},      // the hashes file itself
      {"conf.d/x.korvane-hashes.json", Outcome::Kept},
      {"", Outcome::Dropped},
      {"/etc/passwd", Outcome::Dropped},
      {"../outside", Outcome::Dropped},
      {"conf.d/../../outside", Outcome::Dropped},
      {"./a.conf", Outcome::Dropped},
      {"conf.d//site.conf", Outcome::Dropped},
      {"conf.d/", Outcome::Dropped},
      {"..", Outcome::Dropped},
  };
  FileHashes hashes;
  std::vector<std::string> removed, dropped;
  for (const auto& c : cases) {
    hashes[c.key] = "sha256:x";
    if (c.outcome == Outcome::Removed) removed.push_back(c.key);
    if (c.outcome == Outcome::Dropped) dropped.push_back(c.key);
  }
  const SweepPlan plan = planSweep(hashes, sampleRun());
  EXPECT_THAT(plan.remove, UnorderedElementsAreArray(removed));
  EXPECT_THAT(plan.drop, UnorderedElementsAreArray(dropped));
}

TEST(PlanSweep, EmptyTopListingRemovesEverythingTracked) {
  ListedTree t;
  t.markListed("");
  const FileHashes hashes{{"a", "d"}, {"b/c", "d"}};
  EXPECT_THAT(planSweep(hashes, t).remove, UnorderedElementsAreArray({"a", "b/c"}));
}

bool exists(const std::string& p) {
  struct stat st;
  return ::lstat(p.c_str(), &st) == 0;
}

void touch(const std::string& p) { std::ofstream(p) << "x"; }

TEST(ApplySweep, RemovesOnlyPlannedFilesInsideTheFolder) {
  test::TempDir outer;
  const std::string app = outer.path() + "/app";
  ::mkdir(app.c_str(), 0755);
  ::mkdir((app + "/sub").c_str(), 0755);
  ::mkdir((app + "/dir").c_str(), 0755);
  touch(app + "/gone");
  touch(app + "/gone.bak");
  touch(app + "/sub/gone");
  touch(app + "/dir/untracked");
  touch(outer.path() + "/outside");

  FileHashes hashes{{"gone", "d"},    {"sub/gone", "d"}, {"missing", "d"}, {"dir", "d"},
                    {"../outside", "d"}, {"kept", "d"}};
  SweepPlan plan;
  plan.remove = {"gone", "sub/gone", "missing", "dir"};
  plan.drop = {"../outside"};
  applySweep(app, plan, hashes);

  EXPECT_FALSE(exists(app + "/gone"));
  EXPECT_FALSE(exists(app + "/sub/gone"));
  EXPECT_TRUE(exists(app + "/gone.bak"));           // backups stay
  EXPECT_TRUE(exists(app + "/dir/untracked"));      // a folder where a file was: untouched
  EXPECT_TRUE(exists(outer.path() + "/outside"));   // dropped keys never touch the disk
  EXPECT_EQ(hashes, (FileHashes{{"kept", "d"}}));
}

}  // namespace
}  // namespace korvane::appconfig
