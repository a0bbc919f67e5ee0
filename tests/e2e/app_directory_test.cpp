// Directory apps through `app sync`: mirroring, exclusions, the stale-file sweep, failures.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <dirent.h>

#include <functional>
#include <map>
#include <set>

#include "platform/digest.h"
#include "tests/e2e/sync_fixture.h"

namespace korvane::e2e {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Each test here uses one directory app named conf, which takes its files from configs/conf (or
// from configs/ plus its source_path) into the work folder's conf.
class DirectoryAppTest : public SyncTest {
 protected:
  std::string dir() const { return work.file("conf"); }

  // Each call passes the whole configuration, so keys given in an earlier call are not carried
  // over.
  void configure(const std::string& extra = "") {
    installConfig("apps:\n  - name: conf\n    type: directory\n    config_path: " + dir() +
                  "\n" + extra);
  }
  // The hashes file in the app's folder records the digest of each installed file by its relative
  // path.
  std::string hashes() { return work.read("conf/.korvane-hashes.json"); }
  // The report pads the app name to 21 characters: "conf" plus 17 spaces.
  static std::string line(const std::string& report) {
    return "Sync Results:\n  conf                 " + report + "\n";
  }
};

// The first run installs six files. The second run changes the repository in several ways at once
// and checks each outcome. The third run shows that a folder left alone while it could not be
// listed is caught up once it can be.
TEST_F(DirectoryAppTest, SweepRemovesWhatTheRepositoryDroppedAndKeepsTheRest) {
  configure("    mode: \"0600\"\n");
  for (const char* f : {"a.conf", "b.conf", "sub/x.conf", "sub/y.conf", "sub/gone/g.conf",
                        "deep/z.conf"})
    put(std::string("configs/conf/") + f, std::string(f) + "\n");
  auto r = appSync();
  EXPECT_THAT(r.out, HasSubstr(line("\u2713 updated (6 files)")));
  EXPECT_EQ(modeOf(work.file("conf/a.conf")), 0600u);      // top folder: the app's mode
  EXPECT_EQ(modeOf(work.file("conf/sub/x.conf")), 0644u);  // subfolders: always 0644
  EXPECT_EQ(modeOf(work.file("conf/sub")), 0755u);
  work.write("conf/untracked.txt", "mine\n");  // never installed by the sync: never touched

  // The repository drops b.conf, sub/y.conf and the whole sub/gone; deep cannot be listed;
  // c.conf is new; a.conf gets excluded.
  configure("    exclude: [\"a.*\"]\n");
  drop("configs/conf/b.conf");
  drop("configs/conf/sub/y.conf");
  drop("configs/conf/sub/gone");
  drop("configs/conf/deep/z.conf");
  put("configs/conf/deep/new.conf", "new\n");
  // A 500 on deep's listing keeps deep's tracked file in place and leaves deep's new file
  // uninstalled.
  gitea.server().setFault(contentsPath("configs/conf/deep"), test::Reply{500, "{}"});
  put("configs/conf/c.conf", "c\n");
  r = appSync();
  EXPECT_THAT(r.out, HasSubstr("  [DEBUG]   Skipping excluded file: a.conf\n"));
  EXPECT_THAT(r.out, HasSubstr(line("\u2713 updated (3 files)")));
  EXPECT_FALSE(work.exists("conf/a.conf"));         // excluded later
  EXPECT_FALSE(work.exists("conf/b.conf"));         // gone from the top
  EXPECT_FALSE(work.exists("conf/sub/y.conf"));     // gone from a subfolder
  EXPECT_FALSE(work.exists("conf/sub/gone/g.conf"));
  EXPECT_TRUE(work.exists("conf/sub/x.conf"));
  EXPECT_EQ(work.read("conf/deep/z.conf"), "deep/z.conf\n");  // its folder could not be listed
  EXPECT_FALSE(work.exists("conf/deep/new.conf"));
  EXPECT_EQ(work.read("conf/c.conf"), "c\n");       // installed in this run
  EXPECT_EQ(work.read("conf/untracked.txt"), "mine\n");
  // The hashes file lists its entries in path order with no trailing newline. deep/z.conf stays
  // tracked because its folder was not listed, and a.conf, now excluded, is gone from it.
  EXPECT_EQ(hashes(), "{\n  \"c.conf\": \"" + hashContent("c\n") +
                          "\",\n  \"deep/z.conf\": \"" + hashContent("deep/z.conf\n") +
                          "\",\n  \"sub/x.conf\": \"" + hashContent("sub/x.conf\n") + "\"\n}");

  // Once deep can be listed again, its dropped file goes and the new one comes.
  gitea.server().clearFaults();
  r = appSync();
  EXPECT_THAT(r.out, HasSubstr(line("\u2713 updated (3 files)")));
  EXPECT_FALSE(work.exists("conf/deep/z.conf"));
  EXPECT_EQ(work.read("conf/deep/new.conf"), "new\n");
}

// An empty folder on the fake repository lists as zero items instead of failing, so every tracked
// file is removed. Backups are not tracked, so they stay.
TEST_F(DirectoryAppTest, EmptyListingRemovesEveryTrackedFile) {
  configure();
  put("configs/conf/a.conf", "1\n");
  appSync();
  put("configs/conf/a.conf", "2\n");
  appSync();  // a.conf.bak now holds 1
  drop("configs/conf/a.conf");
  // Adds configs/conf as an empty folder, so its listing answers with no items.
  gitea.tree().addDir(devicePath("configs/conf"));
  auto r = appSync();
  EXPECT_THAT(r.out, HasSubstr("  [DEBUG] Found 0 items in remote directory 'conf'\n"
                               "  [DEBUG] Directory sync complete: updated=false, files=0\n"));
  // A run that only removes files still reports up to date.
  EXPECT_THAT(r.out, HasSubstr(line("\u2713 up to date")));
  EXPECT_FALSE(work.exists("conf/a.conf"));
  EXPECT_EQ(work.read("conf/a.conf.bak"), "1\n");  // backups stay
  EXPECT_EQ(hashes(), "{}");
}

// Three ways the listing of the app's own folder can fail: a 404, a file where the folder should
// be, and a 500. Each must leave the installed file and the hashes file as they were after the
// first sync, and must never reach "Directory sync complete".
TEST_F(DirectoryAppTest, TopFolderFailuresLeaveEverythingAsItWas) {
  configure();
  put("configs/conf/a.conf", "a\n");
  appSync();
  const std::string before = hashes();

  const struct {
    const char* name;
    std::function<void()> arrange;
    std::string report;
    std::string debug;  // a line that must be printed, if any
  } cases[] = {
      {"listing 404", [&] { drop("configs/conf"); },
       "\u2717 list failed: request failed with status 404: {",
       "  [DEBUG] Failed to list remote directory: request failed with status 404: {"},
      {"listing of a file", [&] { put("configs/conf", "not a folder\n"); },
       "\u2717 parse failed: ", ""},
      {"listing 500",
       [&] {
         // The previous case's cleanup dropped configs/conf, so a.conf is put back. The fault then
         // makes the listing of an existing folder answer 500.
         put("configs/conf/a.conf", "a\n");
         gitea.server().setFault(contentsPath("configs/conf"), test::Reply{500, "boom"});
       },
       "\u2717 list failed: request failed with status 500: boom\n",
       "  [DEBUG] Failed to list remote directory: request failed with status 500: boom\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange();
    auto r = appSync();
    EXPECT_THAT(r.out, HasSubstr("Sync Results:\n  conf                 " + c.report));
    if (!c.debug.empty()) {
      EXPECT_THAT(r.out, HasSubstr(c.debug));
    }
    EXPECT_THAT(r.out, Not(HasSubstr("Directory sync complete")));
    EXPECT_EQ(work.read("conf/a.conf"), "a\n");
    EXPECT_EQ(hashes(), before);
    // Cleanup for the next case: no faults and no folder on the repository.
    gitea.server().clearFaults();
    drop("configs/conf");
  }
}

// A regular file sits where the app's folder should be, so creating the folder fails before the
// remote is listed.
TEST_F(DirectoryAppTest, LocalFolderThatCannotBeCreated) {
  work.write("conf", "a file in the way\n");
  configure();
  put("configs/conf/a.conf", "a\n");
  auto r = appSync();
  EXPECT_THAT(r.out, HasSubstr("\u2717 create dir failed: "));
  EXPECT_THAT(r.out, Not(HasSubstr("Listing remote directory")));
}

// Both files change remotely, but both fetches get a 503. Only the top-level failure is warned
// about, the app still reports up to date, and both old contents stay.
TEST_F(DirectoryAppTest, FileThatCannotBeFetchedIsWarnedAboutAndKept) {
  configure();
  put("configs/conf/a.conf", "a\n");
  put("configs/conf/sub/s.conf", "s\n");
  appSync();
  put("configs/conf/a.conf", "a2\n");
  put("configs/conf/sub/s.conf", "s2\n");
  gitea.server().setFault(rawPath("configs/conf/a.conf"), test::Reply{503, "later"});
  gitea.server().setFault(rawPath("configs/conf/sub/s.conf"), test::Reply{503, "later"});
  auto r = appSync();
  EXPECT_THAT(r.out, HasSubstr("  [DEBUG]   Fetching file: a.conf\n"
                               "  Warning: Failed to fetch conf/a.conf: request failed with "
                               "status 503: later\n"));
  EXPECT_THAT(r.out, Not(HasSubstr("s.conf")));  // subfolders are silent
  EXPECT_THAT(r.out, HasSubstr(line("\u2713 up to date")));
  EXPECT_EQ(work.read("conf/a.conf"), "a\n");
  EXPECT_EQ(work.read("conf/sub/s.conf"), "s\n");
}

// The 3 bytes are "a2\n". The failed write is only a warning, not a failure of the app.
TEST_F(DirectoryAppTest, FileThatCannotBeWrittenIsWarnedAboutAndKeepsItsEntry) {
  configure();
  put("configs/conf/a.conf", "a\n");
  put("configs/conf/b.conf", "b\n");
  appSync();
  const std::string before = hashes();
  // A folder where the writer puts its temporary file: the new content cannot be written.
  work.write("conf/a.conf.tmp/theirs", "x\n");
  put("configs/conf/a.conf", "a2\n");
  auto r = appSync();
  EXPECT_THAT(r.out, HasSubstr("  [DEBUG]   Writing to: " + work.file("conf/a.conf") +
                               " (3 bytes)\n  Warning: Failed to write " +
                               work.file("conf/a.conf") + ": "));
  EXPECT_THAT(r.out, HasSubstr(line("\u2713 up to date")));
  EXPECT_EQ(hashes(), before);  // still tracked with its old digest, so tried again next run
  EXPECT_EQ(work.read("conf/a.conf"), "a\n");
}

// The fake listing is replaced by six entries, five of which are "..", "../evil", an empty name,
// "." and a symlink. All six are logged, but only ok.conf is fetched.
TEST_F(DirectoryAppTest, NamesThatWouldLeaveTheFolderArePassedOver) {
  configure("    source_path: src\n");
  put("configs/src/ok.conf", "ok\n");
  put("configs/src/evil", "evil\n");
  put("configs/evil", "evil\n");
  gitea.server().setFault(
      contentsPath("configs/src"),
      test::Reply{200,
                  R"([{"name":"..","type":"dir"},{"name":"../evil","type":"file"},)"
                  R"({"name":"","type":"file"},{"name":".","type":"dir"},)"
                  R"({"name":"link","type":"symlink"},{"name":"ok.conf","type":"file"}])"});
  auto r = appSync();
  EXPECT_THAT(r.out, HasSubstr("  [DEBUG] Found 6 items in remote directory 'src'\n"
                               "  [DEBUG]   - src/.. (type=dir)\n"
                               "  [DEBUG]   - src/../evil (type=file)\n"
                               "  [DEBUG]   - src/ (type=file)\n"
                               "  [DEBUG]   - src/. (type=dir)\n"
                               "  [DEBUG]   - src/link (type=symlink)\n"
                               "  [DEBUG]   - src/ok.conf (type=file)\n"
                               "  [DEBUG]   Fetching file: ok.conf\n"));
  EXPECT_THAT(r.out, HasSubstr(line("\u2713 updated (1 files)")));
  std::set<std::string> asked;
  for (const auto& req : gitea.server().requests()) asked.insert(req.path);
  // Exactly two request paths are asked for, the listing and ok.conf's raw file, and none for the
  // rejected names.
  EXPECT_EQ(asked, (std::set<std::string>{contentsPath("configs/src"),
                                          rawPath("configs/src/ok.conf")}));
  // No file named evil appears in the work folder, outside conf.
  EXPECT_FALSE(work.exists("evil"));
  EXPECT_EQ(work.read("conf/ok.conf"), "ok\n");
}

// Exclude patterns apply to folder names as well as file names. --force then rewrites both
// installed files even though they did not change, and the writer keeps their previous content as
// .bak.
TEST_F(DirectoryAppTest, ForceInstallsEveryListedFileAgain) {
  configure("    exclude: [\"*.bak\", \"README*\"]\n");
  put("configs/conf/nginx.conf", "n\n");
  put("configs/conf/nginx.conf.bak", "b\n");
  put("configs/conf/README.md", "r\n");
  put("configs/conf/README.d/inner.conf", "i\n");
  put("configs/conf/sites/site.conf", "s\n");
  auto r = appSync();
  EXPECT_THAT(r.out, HasSubstr(line("\u2713 updated (2 files)")));
  // The remote nginx.conf.bak is excluded, so a local one found later can only be the writer's
  // backup.
  EXPECT_FALSE(work.exists("conf/nginx.conf.bak"));
  EXPECT_FALSE(work.exists("conf/README.md"));
  EXPECT_FALSE(work.exists("conf/README.d"));  // an excluded folder is not descended
  EXPECT_EQ(hits(contentsPath("configs/conf/README.d")), 0u);

  r = appSync({"--force"});
  EXPECT_THAT(r.out, HasSubstr("  [DEBUG]   Synced nginx.conf (total: 1)\n"));
  EXPECT_THAT(r.out, HasSubstr(line("\u2713 updated (2 files)")));
  EXPECT_EQ(work.read("conf/nginx.conf.bak"), "n\n");  // the writer's backup
  EXPECT_EQ(work.read("conf/sites/site.conf.bak"), "s\n");
}

// Every regular file below a folder, with its identity.
void collect(const std::string& dir, const std::string& rel,
             std::map<std::string, FileStamp>& out) {
  // Recurses into entries whose d_type is DT_DIR and stamps every other entry, keyed relative to
  // the starting folder, as in "d3/f7.conf". When the folder cannot be opened, ASSERT_NE returns
  // from this call only.
  DIR* d = ::opendir(dir.c_str());
  ASSERT_NE(d, nullptr) << dir;
  while (dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    const std::string path = dir + "/" + name;
    if (e->d_type == DT_DIR)
      collect(path, rel + name + "/", out);
    else
      out[rel + name] = stampOf(path);
  }
  ::closedir(d);
}

// Ten folders of a hundred files each. The first run must use one connection and ask for each of
// the 1011 paths once. The second run must leave every file's stamp unchanged.
TEST_F(DirectoryAppTest, ThousandFilesOneConnectionEachFetchedOnceSecondRunWritesNothing) {
  configure();
  std::set<std::string> files;
  for (int d = 0; d < 10; ++d)
    for (int f = 0; f < 100; ++f) {
      const std::string rel = "d" + std::to_string(d) + "/f" + std::to_string(f) + ".conf";
      put("configs/conf/" + rel, rel + "\n");
      files.insert(rel);
    }
  auto r = appSync();
  EXPECT_THAT(r.out, HasSubstr(line("\u2713 updated (1000 files)")));
  EXPECT_EQ(gitea.server().connectionCount(), 1u);
  std::map<std::string, int> asked;
  for (const auto& req : gitea.server().requests()) ++asked[req.path];
  // One top listing, ten subfolder listings and 1000 raw files.
  EXPECT_EQ(asked.size(), 1u + 10u + 1000u);
  for (const auto& rel : files) EXPECT_EQ(asked[rawPath("configs/conf/" + rel)], 1) << rel;
  for (const auto& [path, n] : asked) EXPECT_EQ(n, 1) << path;

  std::map<std::string, FileStamp> before, after;
  collect(dir(), "", before);
  ASSERT_EQ(before.size(), 1001u);  // the files and the hashes file
  r = appSync();
  EXPECT_THAT(r.out, HasSubstr(line("\u2713 up to date")));
  collect(dir(), "", after);
  // Equal stamps, the hashes file's included, show that the second run rewrote nothing.
  EXPECT_EQ(after, before);
}

}  // namespace
}  // namespace korvane::e2e
