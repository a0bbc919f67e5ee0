// The fake Gitea answers the way the program's content client expects Gitea to.
#include "testing/fake_gitea.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "platform/http.h"
#include "testing/temp_dir.h"

namespace korvane {
namespace {

using ::testing::ElementsAre;
using test::FakeGitea;

// The outcome of one request: status and body, or status 0 with an empty body when nothing came
// back.
struct Fetched {
  long status;
  std::string body;
};

// Sends a GET to the fake's base URL plus `path`, with a "token" Authorization header unless
// `token` is empty. The empty case is how the 401 check sends no credentials at all. On a
// transport failure it records a non-fatal failure and returns {0, ""}, so the caller's status
// checks fail instead of crashing.
Fetched get(FakeGitea& gitea, const std::string& path, const std::string& token = "test-token") {
  HttpClient http;
  HttpRequest req{"GET", gitea.url() + path, {}, ""};
  if (!token.empty()) req.headers.emplace_back("Authorization", "token " + token);
  auto res = http.send(req);
  EXPECT_TRUE(res) << res.error().message;
  return res ? Fetched{res->status, res->body} : Fetched{0, ""};
}

// Collects one string field from each listing entry, in listing order. `at` throws when an entry
// lacks the key.
std::vector<std::string> field(const nlohmann::json& listing, const char* key) {
  std::vector<std::string> out;
  for (const auto& item : listing) out.push_back(item.at(key).get<std::string>());
  return out;
}

// Holds the expectations shared by both tests, which build the same tree: a config file, a link to
// it, and a skills folder.
void checkRepository(FakeGitea& gitea) {
  auto raw = get(gitea, gitea.rawPath("devices/d1/config.yaml"));
  EXPECT_EQ(raw.status, 200);
  EXPECT_EQ(raw.body, "apps: []\n");

  auto listing = get(gitea, gitea.contentsPath("devices/d1"));
  ASSERT_EQ(listing.status, 200);
  auto items = nlohmann::json::parse(listing.body);
  ASSERT_TRUE(items.is_array());
  // ElementsAre checks order too, so the listing must come back sorted by name. "skills" is listed
  // as a dir even though it holds only a nested file.
  EXPECT_THAT(field(items, "name"), ElementsAre("config.yaml", "link", "skills"));
  EXPECT_THAT(field(items, "type"), ElementsAre("file", "symlink", "dir"));
  EXPECT_THAT(field(items, "path"), ElementsAre("devices/d1/config.yaml", "devices/d1/link", "devices/d1/skills"));
  // "apps: []\n" is 9 bytes long.
  EXPECT_EQ(items[0].at("size"), 9);
  EXPECT_EQ(items[0].at("sha"), "73dd0a89d3818d0e18c2f72069962ea6b6f58f9a");  // git hash-object
  for (const char* key : {"url", "html_url", "git_url", "download_url", "_links"})
    EXPECT_TRUE(items[0].contains(key)) << key;
  // A directory entry has no download link; a file entry does.
  EXPECT_TRUE(items[2].at("download_url").is_null());

  // A single file's contents answer is an object rather than the array a directory gives, and it
  // carries the file's bytes in encoded form.
  auto file = nlohmann::json::parse(get(gitea, gitea.contentsPath("devices/d1/config.yaml")).body);
  EXPECT_TRUE(file.is_object());
  EXPECT_EQ(file.at("content"), "YXBwczogW10K");
  // A raw fetch of a symlink returns the link's target text, not the content of the file it points
  // to.
  EXPECT_EQ(get(gitea, gitea.rawPath("devices/d1/link")).body, "config.yaml");

  // Each of these paths must answer 404 with a JSON "message": a missing device, a missing entry,
  // a raw fetch of a directory, a percent-encoded ".." path, and a repository with another owner.
  for (const std::string& missing :
       {gitea.rawPath("devices/d2/config.yaml"), gitea.contentsPath("devices/d1/nothing"),
        gitea.rawPath("devices/d1/skills"), gitea.rawPath("devices/d1/%2E%2E/d1/config.yaml"),
        std::string("/api/v1/repos/other/devices/raw/devices/d1/config.yaml")}) {
    auto res = get(gitea, missing);
    EXPECT_EQ(res.status, 404) << missing;
    EXPECT_TRUE(nlohmann::json::parse(res.body).contains("message")) << missing;
  }
  EXPECT_EQ(get(gitea, gitea.rawPath("devices/d1/config.yaml"), "").status, 401);
  EXPECT_EQ(get(gitea, gitea.rawPath("devices/d1/config.yaml"), "wrong").status, 401);
}

// The tree lives only in memory.
TEST(FakeGitea, ServesAnInMemoryTree) {
  FakeGitea gitea;
  gitea.tree().addFile("devices/d1/config.yaml", "apps: []\n");
  gitea.tree().addSymlink("devices/d1/link", "config.yaml");
  gitea.tree().addFile("devices/d1/skills/a/SKILL.md", "# a\n");
  checkRepository(gitea);
}

// The same tree on disk, plus a link "devices/etc" that points outside the served folder.
TEST(FakeGitea, ServesAFolderWithoutFollowingLinks) {
  test::TempDir dir;
  dir.write("devices/d1/config.yaml", "apps: []\n");
  dir.write("devices/d1/skills/a/SKILL.md", "# a\n");
  ASSERT_EQ(::symlink("config.yaml", dir.file("devices/d1/link").c_str()), 0);
  ASSERT_EQ(::symlink("/etc", dir.file("devices/etc").c_str()), 0);
  FakeGitea gitea;
  gitea.serveFolder(dir.path());
  checkRepository(gitea);
  // Reading through that link gives 404, because links are served as links and not followed.
  EXPECT_EQ(get(gitea, gitea.rawPath("devices/etc/passwd")).status, 404);
}

}  // namespace
}  // namespace korvane
