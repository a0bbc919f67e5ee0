// The skills phase of `korvanectl sync` against the fake Gitea: lines and warnings, the count,
// names that would leave their folder, and nothing ever deleted.
#include <gtest/gtest.h>

#include "reposync/sync_state.h"
#include "sync_fixture.h"

namespace korvane::e2e {
namespace {

using SkillsSyncTest = SyncTest;

TEST_F(SkillsSyncTest, WarningsCountsAndState) {
  put("skills/alpha/a.md", "a");
  put("skills/alpha/b.md", "b");
  put("skills/alpha/sub/c.md", "only files directly in a skill are copied");
  put("skills/beta/x.md", "x");
  put("skills/gamma/g.md", "g");
  put("skills/notes.txt", "not a skill");
  gitea.server().setFault(rawPath("skills/alpha/a.md"), test::Reply{500, "boom", "text/plain", {}});
  gitea.server().setFault(contentsPath("skills/beta"),
                          test::Reply{404, "{\"message\":\"gone\"}", "application/json", {}});
  local.write("skills/alpha/kept.md", "no longer in the repository");

  for (bool force : {false, true}) {
    SCOPED_TRACE(force ? "with --force" : "without --force");
    std::vector<std::string> args = {"sync", "--skills-only"};
    if (force) args.push_back("--force");
    auto r = run(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out,
              "Starting sync...\n"
              "  Syncing skills...\n"
              "    - alpha\n"
              "      Warning: Failed to fetch a.md: request failed with status 500: boom\n"
              "    - beta\n"
              "    Warning: beta failed: request failed with status 404: {\"message\":\"gone\"}\n"
              "    - gamma\n"
              "  Skills synced: 4\n"
              "\n"
              "Sync completed successfully!\n");
    EXPECT_EQ(local.read("skills/alpha/b.md"), "b");
    EXPECT_EQ(local.read("skills/gamma/g.md"), "g");
    EXPECT_EQ(local.read("skills/alpha/kept.md"), "no longer in the repository");
    EXPECT_FALSE(local.exists("skills/alpha/a.md"));
    EXPECT_FALSE(local.exists("skills/alpha/sub"));
    EXPECT_FALSE(local.exists("skills/notes.txt"));
    EXPECT_EQ(modeOf(local.file("skills/alpha/b.md")) & 0777, 0644u);

    auto state = decodeSyncState(local.read(".sync-state.json"));
    ASSERT_TRUE(state) << state.error().message;
    EXPECT_EQ(state->Skills.count("beta"), 0u);
    for (const char* name : {"alpha", "gamma"}) {
      ASSERT_EQ(state->Skills.count(name), 1u) << name;
      EXPECT_EQ(state->Skills.at(name).Version, "1.0.0");
      EXPECT_EQ(state->Skills.at(name).Hash, "");
      EXPECT_FALSE(state->Skills.at(name).SyncedAt.empty());
    }
  }

  // A skill gone from the repository keeps its folder and its entry.
  drop("skills/gamma");
  auto r = run({"sync", "--skills-only"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("  Skills synced: 3\n"), std::string::npos) << r.out;
  EXPECT_EQ(local.read("skills/gamma/g.md"), "g");
  EXPECT_NE(local.read(".sync-state.json").find("\"gamma\""), std::string::npos);
}

TEST_F(SkillsSyncTest, NamesThatLeaveTheirFolderAreNotFollowed) {
  put("skills/alpha/ok.md", "ok");
  gitea.server().setFault(
      contentsPath("skills"),
      test::Reply{200,
                  R"([{"name": "..", "type": "dir"}, {"name": "a/../..", "type": "dir"},
                      {"name": "", "type": "dir"}, {"name": ".", "type": "dir"},
                      {"name": "alpha", "type": "dir"}])",
                  "application/json",
                  {}});
  gitea.server().setFault(
      contentsPath("skills/alpha"),
      test::Reply{200,
                  R"([{"name": "../../../escape.md", "type": "file"},
                      {"name": "..", "type": "file"}, {"name": "ok.md", "type": "file"}])",
                  "application/json",
                  {}});

  auto r = run({"sync", "--skills-only"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "Starting sync...\n"
            "  Syncing skills...\n"
            "    - alpha\n"
            "  Skills synced: 5\n"
            "\n"
            "Sync completed successfully!\n");
  EXPECT_EQ(local.read("skills/alpha/ok.md"), "ok");
  for (const std::string& p : {local.file("escape.md"), local.file("skills/escape.md"),
                               local.file("../escape.md"), home.file("escape.md"),
                               work.file("escape.md")})
    EXPECT_EQ(modeOf(p), 0u) << p << " was written";
  for (const auto& req : gitea.server().requests())
    EXPECT_EQ(req.target.find(".."), std::string::npos) << req.target;
  auto state = decodeSyncState(local.read(".sync-state.json"));
  ASSERT_TRUE(state);
  EXPECT_EQ(state->Skills.size(), 1u);
}

}  // namespace
}  // namespace korvane::e2e
