// The sync command: which phases each flag combination runs, the config phase and its digest
// rule, and every way a run can fail.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "platform/digest.h"
#include "tests/e2e/sync_fixture.h"

namespace korvane::e2e {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

class SyncCommandTest : public SyncTest {
 protected:
  // A repository with one file app (relative config_path) and one skill.
  void SetUp() override {
    put("config.yaml", appYaml("app/x.yaml"));
    put("configs/x.yaml", "x: 1\n");
    addSkill();
  }
  static std::string appYaml(const std::string& configPath) {
    return "apps:\n  - name: x\n    config_path: " + configPath + "\n";
  }
  std::string state() { return local.exists(".sync-state.json") ? local.read(".sync-state.json") : ""; }
};

TEST_F(SyncCommandTest, FlagCombinations) {
  const struct {
    std::vector<std::string> flags;
    bool config, apps, skills;
  } cases[] = {
      {{}, true, true, true},
      {{"--config-only"}, true, true, false},
      {{"--skills-only"}, false, false, true},
      {{"--config-only", "--skills-only"}, false, false, false},
      {{"--no-apps"}, true, false, true},
      {{"--no-apps", "--config-only"}, true, false, false},
      {{"--no-apps", "--skills-only"}, false, false, true},
      {{"--no-apps", "--config-only", "--skills-only"}, false, false, false},
      {{"-f"}, true, true, true},
      {{"--force", "--skills-only"}, false, false, true},
      {{"--force", "--no-apps", "--config-only"}, true, false, false},
  };
  for (const auto& c : cases) {
    std::string name = "sync";
    for (const auto& f : c.flags) name += " " + f;
    SCOPED_TRACE(name);
    // Each case starts from a fresh device: nothing installed, no state.
    for (const char* f : {"config.yaml", ".sync-state.json", "app/x.yaml", "skills/hello/SKILL.md"})
      ::unlink(local.file(f).c_str());
    ::unlink(home.file(".korvane/app-states.json").c_str());
    gitea.server().clearRequests();

    std::vector<std::string> args{"sync"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    auto r = run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_THAT(r.out, StartsWith("Starting sync...\n"));
    EXPECT_THAT(r.out, ::testing::EndsWith("\nSync completed successfully!\n"));
    EXPECT_EQ(r.out.find("Syncing configuration for dev-7f3a...") != std::string::npos, c.config);
    EXPECT_EQ(local.exists("config.yaml"), c.config);
    EXPECT_EQ(r.out.find("  Syncing app configurations...\n") != std::string::npos, c.apps);
    EXPECT_EQ(local.exists("app/x.yaml"), c.apps);
    EXPECT_EQ(r.out.find("  Syncing skills...\n") != std::string::npos, c.skills);
    EXPECT_EQ(local.exists("skills/hello/SKILL.md"), c.skills);
    EXPECT_EQ(hits(rawPath("config.yaml")), c.config ? 1u : 0u);
    // The state is saved by every run; it holds what the phases that ran recorded.
    const std::string saved = state();
    EXPECT_THAT(saved, HasSubstr("\"last_sync\": \""));
    EXPECT_EQ(saved.find("config_hash") != std::string::npos, c.config);
    EXPECT_EQ(saved.find("\"hello\"") != std::string::npos, c.skills);
    if (!c.config && !c.skills) {
      EXPECT_EQ(r.out, "Starting sync...\n\nSync completed successfully!\n");
    }
  }
}

TEST_F(SyncCommandTest, ConfigDigestDecidesAndForceOverrides) {
  ASSERT_EQ(run({"sync", "--no-apps"}).status, 0);
  // Edited locally, unchanged in the repository: left as it is.
  local.write("config.yaml", "# mine\n");
  auto r = run({"sync", "--no-apps"});
  EXPECT_THAT(r.out, HasSubstr("  Config is up to date, skipping...\n"));
  EXPECT_EQ(local.read("config.yaml"), "# mine\n");

  r = run({"sync", "--no-apps", "--force"});
  EXPECT_THAT(r.out, HasSubstr("  Config synced successfully.\n"));
  EXPECT_EQ(local.read("config.yaml"), appYaml("app/x.yaml"));
  EXPECT_EQ(modeOf(local.file("config.yaml")), 0644u);
  EXPECT_FALSE(local.exists("config.yaml.tmp"));
  EXPECT_THAT(state(), HasSubstr("\"config_hash\": \"" + hashContent(appYaml("app/x.yaml")) + "\""));
}

TEST_F(SyncCommandTest, RelativeAndAbsoluteConfigPaths) {
  put("config.yaml", "apps:\n"
                     "  - name: rel\n    config_path: app/x.yaml\n    source_path: x.yaml\n"
                     "  - name: abs\n    config_path: " + work.file("abs.yaml") + "\n"
                     "    source_path: x.yaml\n");
  auto r = run({"sync", "--config-only"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("config_path='" + local.file("app/x.yaml") + "'"));
  EXPECT_THAT(r.out, HasSubstr("config_path='" + work.file("abs.yaml") + "'"));
  EXPECT_EQ(local.read("app/x.yaml"), "x: 1\n");
  EXPECT_EQ(work.read("abs.yaml"), "x: 1\n");
  EXPECT_FALSE(work.exists("app"));  // never relative to the working folder
}

TEST_F(SyncCommandTest, SecondRunUsesTheInstalledConfig) {
  ASSERT_EQ(run({"sync"}).status, 0);
  auto r = run({"sync"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("  Config is up to date, skipping...\n"
                               "  Syncing app configurations...\n"));
  EXPECT_THAT(r.out, HasSubstr("  x                    \u2713 up to date\n"));
}

TEST_F(SyncCommandTest, UnparsableConfigIsInstalledRecordedAndWarnedAbout) {
  put("config.yaml", "apps: {not: a list}\n");
  auto r = run({"sync"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("  Config synced successfully.\n"
                               "  Warning: failed to load config.yaml: failed to parse "
                               "config.yaml: "));
  EXPECT_THAT(r.out, Not(HasSubstr("Syncing app configurations")));
  // The next run warns before the config phase too, and reports the file as up to date.
  r = run({"sync"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.out, StartsWith("Starting sync...\n  Warning: failed to load config.yaml: "));
  EXPECT_THAT(r.out, HasSubstr("  Config is up to date, skipping...\n  Warning: failed to load"));
}

TEST_F(SyncCommandTest, NoAppsPrintsNothingAboutApps) {
  auto r = run({"sync", "--no-apps"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.out, Not(HasSubstr("app")));
  EXPECT_THAT(r.out, Not(HasSubstr("[DEBUG]")));
}

TEST_F(SyncCommandTest, Failures) {
  const struct {
    const char* name;
    std::function<void(SyncCommandTest&)> arrange;
    std::vector<std::string> args;
    std::string err;       // the start of standard error
    std::string out;       // the whole of standard output when `exactOut`, else a part of it
    bool exactOut;
  } cases[] = {
      {"no record", [](auto& t) { ::unlink(t.local.file("device.json").c_str()); }, {"sync"},
       "Error: device not onboarded. Run `korvanectl onboard` first\n", "", true},
      {"empty token", [](auto& t) { t.writeRecord(t.gitea.url(), ""); }, {"sync"},
       "Error: device not onboarded. Run `korvanectl onboard` first\n", "", true},
      {"unreadable record", [](auto& t) { t.local.write("device.json", ""); }, {"sync"},
       "Error: failed to parse device file: ", "", true},
      {"config fetch 404", [](auto& t) { t.drop("config.yaml"); }, {"sync"},
       "Error: failed to fetch config: request failed with status 404: {",
       "Starting sync...\n  Syncing configuration for dev-7f3a...\n", true},
      {"empty gitea url", [](auto& t) { t.writeRecord("", t.gitea.token()); }, {"sync"},
       "Error: failed to fetch config: ", "", false},
      {"wrong token", [](auto& t) { t.writeRecord(t.gitea.url(), "nope"); }, {"sync"},
       "Error: failed to fetch config: request failed with status 401: ", "", false},
      {"temp file cannot be written",
       [](auto& t) { t.local.write("config.yaml.tmp/blocker", ""); }, {"sync"},
       "Error: failed to write config: ", "", false},
      {"rename fails", [](auto& t) { t.local.write("config.yaml/blocker", ""); }, {"sync"},
       "Error: failed to rename config: ", "", false},
      {"no skills folder", [](auto& t) { t.drop("skills"); }, {"sync"},
       "Error: failed to list skills: request failed with status 404: ",
       "Sync Results:\n  x                    \u2713 updated (1 files)\n  Syncing skills...\n",
       false},
      {"state cannot be saved",
       [](auto& t) { t.local.write(".sync-state.json.tmp/blocker", ""); }, {"sync"},
       "Error: failed to save sync state: ", "  Skills synced: 1\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SyncCommandTest& self = *this;
    c.arrange(self);
    auto r = run(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, StartsWith(c.err));
    if (c.exactOut) {
      EXPECT_EQ(r.out, c.out);
    } else {
      EXPECT_THAT(r.out, HasSubstr(c.out));
    }
    EXPECT_THAT(r.out, Not(HasSubstr("Sync completed successfully!")));
    EXPECT_FALSE(local.exists(".sync-state.json"));  // no state saved by a failed run
    // Put the device back as SetUp left it.
    for (const char* f : {"config.yaml.tmp/blocker", "config.yaml/blocker",
                          ".sync-state.json.tmp/blocker"}) {
      const std::string path = local.file(f);
      ::unlink(path.c_str());
      ::rmdir(path.substr(0, path.rfind('/')).c_str());
    }
    writeRecord(gitea.url(), gitea.token());
    SetUp();
  }
}

// An empty --local-path: the record is read from the working folder (as the record store does
// for an empty path), everything after it uses the default local storage folder.
TEST_F(SyncCommandTest, EmptyLocalPath) {
  auto r = run({"sync", "--local-path", "", "--no-apps"});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, StartsWith("Error: device not onboarded. Run `korvanectl onboard` first\n"));

  work.write("device.json", local.read("device.json"));
  ::unlink(local.file("device.json").c_str());
  r = run({"sync", "--local-path", "", "--no-apps"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(local.read("config.yaml"), appYaml("app/x.yaml"));
  EXPECT_TRUE(local.exists(".sync-state.json"));
  EXPECT_FALSE(work.exists("config.yaml"));
}

TEST_F(SyncCommandTest, MissingSkillsFolderIsFineWithConfigOnly) {
  drop("skills");
  auto r = run({"sync", "--config-only"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(state(), HasSubstr("config_hash"));
}

}  // namespace
}  // namespace korvane::e2e
