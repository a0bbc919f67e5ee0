/*
 * Runs syncSkills against a fake Gitea server backed by an in-memory tree and a temporary local
 * folder. Each test checks the printed lines, the copied files, the recorded state and the
 * requests made. The SkillsTest fixture wires these together for device d1. TreeWithOddNames lets
 * a test add listing entries that no real tree could hold, to probe the name checks.
 */
#include "reposync/skills.h"

#include <gtest/gtest.h>

#include <sstream>

#include "testing/fake_gitea.h"
#include "testing/temp_dir.h"

namespace korvane {
namespace {

// Serves a memory tree, with extra listing entries whose names a real folder could not hold.
class TreeWithOddNames : public test::RepoTree {
 public:
  test::MemoryTree memory;
  std::map<std::string, std::vector<test::TreeNode>> extra;  // folder -> additional entries

  std::optional<test::TreeNode> stat(const std::string& path) const override {
    return memory.stat(path);
  }
  std::vector<test::TreeNode> list(const std::string& path) const override {
    // Extra entries are appended after the real ones, so the listing still contains the genuine
    // folders.
    auto entries = memory.list(path);
    if (auto it = extra.find(path); it != extra.end())
      entries.insert(entries.end(), it->second.begin(), it->second.end());
    return entries;
  }
};

class SkillsTest : public ::testing::Test {
 protected:
  SkillsTest() : tree_(std::make_shared<TreeWithOddNames>()) {
    gitea_.setTree(tree_);
    // Everything written locally lands under korvane in the temporary folder, and the tests read
    // it back by that prefix.
    settings_.localPath = local_.file("korvane");
    repo_ = RepoCoordinates{gitea_.url(), gitea_.owner(), gitea_.repo(), "d1", gitea_.token()};
  }

  test::MemoryTree& tree() { return tree_->memory; }

  Status run() {
    // The stream is cleared on each run, so each expectation sees only that run's output.
    out_.str("");
    return syncSkills(http_, settings_, repo_, state_, out_);
  }

  std::vector<std::string> requestedPaths() {
    std::vector<std::string> paths;
    for (const auto& r : gitea_.server().requests()) paths.push_back(r.path);
    return paths;
  }

  test::FakeGitea gitea_;
  std::shared_ptr<TreeWithOddNames> tree_;
  test::TempDir local_;
  Settings settings_;
  RepoCoordinates repo_;
  HttpClient http_;
  SyncState state_;
  std::ostringstream out_;
};

TEST_F(SkillsTest, CopiesTheFilesOfEverySkillFolder) {
  tree().addFile("devices/d1/skills/alpha/SKILL.md", "# alpha\n");
  tree().addFile("devices/d1/skills/alpha/run.sh", "echo hi\n");
  tree().addFile("devices/d1/skills/alpha/nested/deep.md", "not copied");
  tree().addFile("devices/d1/skills/beta/b.txt", "b");
  tree().addFile("devices/d1/skills/README.md", "not a skill");
  // A prior entry checks that a run adds to the state but does not replace it.
  state_.Skills["old"] = Skill{"0.9", "h", "then"};

  ASSERT_TRUE(run());
  // README.md is a file and nested is a subfolder, so neither is synced, yet the final count of 3
  // includes README.md.
  EXPECT_EQ(out_.str(),
            "  Syncing skills...\n"
            "    - alpha\n"
            "    - beta\n"
            "  Skills synced: 3\n");
  EXPECT_EQ(local_.read("korvane/skills/alpha/SKILL.md"), "# alpha\n");
  EXPECT_EQ(local_.read("korvane/skills/alpha/run.sh"), "echo hi\n");
  EXPECT_EQ(local_.read("korvane/skills/beta/b.txt"), "b");
  EXPECT_FALSE(local_.exists("korvane/skills/alpha/nested"));
  EXPECT_FALSE(local_.exists("korvane/skills/README.md"));
  // No temporary file is left beside a written one.
  EXPECT_FALSE(local_.exists("korvane/skills/alpha/SKILL.md.tmp"));

  ASSERT_EQ(state_.Skills.size(), 3u);
  EXPECT_EQ(state_.Skills.at("old").Version, "0.9");  // entries are never removed
  for (const char* name : {"alpha", "beta"}) {
    const Skill& s = state_.Skills.at(name);
    EXPECT_EQ(s.Version, "1.0.0");
    EXPECT_EQ(s.Hash, "");
    EXPECT_FALSE(s.SyncedAt.empty());
  }

  // Nothing is deleted: a file gone from the repository stays, and every file is written again.
  tree().remove("devices/d1/skills/alpha/run.sh");
  local_.write("korvane/skills/alpha/SKILL.md", "edited locally");
  gitea_.server().clearRequests();
  ASSERT_TRUE(run());
  EXPECT_EQ(local_.read("korvane/skills/alpha/run.sh"), "echo hi\n");
  EXPECT_EQ(local_.read("korvane/skills/alpha/SKILL.md"), "# alpha\n");
  EXPECT_EQ(requestedPaths().size(), 5u);  // skills, alpha, SKILL.md, beta, b.txt
}

TEST_F(SkillsTest, FailuresOfOneSkillOrFileAreWarnings) {
  tree().addFile("devices/d1/skills/alpha/a.md", "a");
  tree().addFile("devices/d1/skills/alpha/b.md", "b");
  tree().addFile("devices/d1/skills/broken/x.md", "x");
  tree().addFile("devices/d1/skills/gamma/g.md", "g");
  // A 500 on one file and a 404 on one skill's listing test the two warning levels: the file
  // warning is indented under its skill, and the skill warning under the phase.
  gitea_.server().setFault(gitea_.rawPath("devices/d1/skills/alpha/a.md"),
                           test::Reply{500, "boom", "text/plain", {}});
  gitea_.server().setFault(gitea_.contentsPath("devices/d1/skills/broken"),
                           test::Reply{404, "{\"message\":\"gone\"}", "application/json", {}});

  ASSERT_TRUE(run());
  EXPECT_EQ(out_.str(),
            "  Syncing skills...\n"
            "    - alpha\n"
            "      Warning: Failed to fetch a.md: request failed with status 500: boom\n"
            "    - broken\n"
            "    Warning: broken failed: request failed with status 404: {\"message\":\"gone\"}\n"
            "    - gamma\n"
            "  Skills synced: 3\n");
  // The failed file is simply absent, while b.md from the same skill is still written.
  EXPECT_FALSE(local_.exists("korvane/skills/alpha/a.md"));
  EXPECT_EQ(local_.read("korvane/skills/alpha/b.md"), "b");
  EXPECT_EQ(local_.read("korvane/skills/gamma/g.md"), "g");
  EXPECT_TRUE(state_.Skills.count("alpha"));  // a file that failed does not fail the skill
  EXPECT_FALSE(state_.Skills.count("broken"));
  EXPECT_TRUE(state_.Skills.count("gamma"));
}

TEST_F(SkillsTest, AWriteFailureFailsTheSkill) {
  tree().addFile("devices/d1/skills/alpha/a.md", "a");
  // A folder where a.md must go makes the replace fail; syncSkill returns that error and
  // syncSkills prints it as the skill's warning.
  local_.write("korvane/skills/alpha/a.md/keep", "a folder where the file goes");
  ASSERT_TRUE(run());
  EXPECT_NE(out_.str().find("    Warning: alpha failed: rename "), std::string::npos)
      << out_.str();
  EXPECT_FALSE(state_.Skills.count("alpha"));
}

TEST_F(SkillsTest, NamesThatLeaveTheirFolderAreSkipped) {
  tree().addFile("devices/d1/skills/alpha/a.md", "a");
  auto node = [](std::string name, std::string type) {
    return test::TreeNode{name, "devices/d1/skills/" + name, type, ""};
  };
  // ., .., the empty name and x/.. are rejected as skill folders, and ../escape.md, .. and . as
  // files, so none of them are printed or fetched.
  tree_->extra["devices/d1/skills"] = {node("..", "dir"), node(".", "dir"), node("", "dir"),
                                       node("x/..", "dir")};
  tree_->extra["devices/d1/skills/alpha"] = {node("../escape.md", "file"), node("..", "file"),
                                             node(".", "file")};

  ASSERT_TRUE(run());
  // The count of 5 is alpha plus the four rejected folder entries; the rejected file entries sit
  // in alpha's own listing and are not counted.
  EXPECT_EQ(out_.str(),
            "  Syncing skills...\n"
            "    - alpha\n"
            "  Skills synced: 5\n");
  EXPECT_EQ(local_.read("korvane/skills/alpha/a.md"), "a");
  EXPECT_FALSE(local_.exists("korvane/skills/escape.md"));
  EXPECT_EQ(state_.Skills.size(), 1u);
  // No request path contains .., so rejected names never reach the server.
  for (const std::string& path : requestedPaths())
    EXPECT_EQ(path.find(".."), std::string::npos) << path;
}

TEST_F(SkillsTest, FatalFailuresEndThePhase) {
  // No skills folder in the device's folder.
  auto missing = run();
  // With nothing at skills, the listing gets a 404 and the phase fails before any skill is
  // printed.
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message.rfind("failed to list skills: request failed with status 404", 0),
            0u)
      << missing.error().message;
  EXPECT_EQ(out_.str(), "  Syncing skills...\n");

  // "skills" is a file: the answer is one object, not a listing.
  tree().addFile("devices/d1/skills", "x");
  auto notListing = run();
  ASSERT_FALSE(notListing);
  EXPECT_EQ(notListing.error().message.rfind("failed to parse skills: ", 0), 0u)
      << notListing.error().message;

  tree().remove("devices/d1/skills");
  tree().addFile("devices/d1/skills/alpha/a.md", "a");
  // A local file at skills stops makeDirs; the remote tree is restored first, so only that step
  // can fail.
  local_.write("korvane/skills", "a file where the folder goes");
  auto noDir = run();
  ASSERT_FALSE(noDir);
  EXPECT_EQ(noDir.error().message.rfind("failed to create skills dir: ", 0), 0u)
      << noDir.error().message;
  // None of the three runs reached a skill, so the state stays empty.
  EXPECT_TRUE(state_.Skills.empty());
}

}  // namespace
}  // namespace korvane
