// `app list` and `app sync`: what they need before they start, and what they print.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/e2e/sync_fixture.h"

namespace korvane::e2e {
namespace {

using ::testing::HasSubstr;

// Adds nothing to SyncTest; it only gives these tests their own name.
class AppCommandsTest : public SyncTest {};

// Each case starts from a valid device record and no config.yaml, changes one thing in arrange,
// and checks the exit status, the exact standard output and part of standard error (or that
// standard error is empty). A missing record or an empty token fails as not onboarded, and a
// missing config.yaml is not an error. A file without an apps key gives "null" in JSON and only
// the heading in text.
TEST_F(AppCommandsTest, RecordAndConfigPreconditions) {
  const struct {
    const char* name;
    std::function<void(AppCommandsTest&)> arrange;
    std::vector<std::string> args;
    int status;
    std::string out;
    std::string errPart;
  } cases[] = {
      {"list, no record", [](auto& t) { ::unlink(t.local.file("device.json").c_str()); },
       {"app", "list"}, 1, "", "device not onboarded"},
      {"sync, empty token", [](auto& t) { t.writeRecord(t.gitea.url(), ""); },
       {"app", "sync"}, 1, "", "device not onboarded"},
      {"list, unreadable record", [](auto& t) { t.local.write("device.json", "{"); },
       {"app", "list"}, 1, "", "failed to parse device file: "},
      {"list --json, no config.yaml", [](auto&) {}, {"app", "list", "--json"}, 0,
       "No config.yaml found. No apps registered.\n", ""},
      {"sync --dry-run, no config.yaml", [](auto&) {}, {"app", "sync", "--dry-run"}, 0,
       "No config.yaml found. No apps to sync.\n", ""},
      {"sync, empty list", [](auto& t) { t.local.write("config.yaml", "apps: []\n"); },
       {"app", "sync", "--dry-run"}, 0, "No apps registered in config.yaml.\n", ""},
      {"sync, no apps key", [](auto& t) { t.local.write("config.yaml", "device: {}\n"); },
       {"app", "sync"}, 0, "No apps registered in config.yaml.\n", ""},
      {"list --json, no apps key", [](auto& t) { t.local.write("config.yaml", "# none\n"); },
       {"app", "list", "-j"}, 0, "null\n", ""},
      {"list, no apps key", [](auto& t) { t.local.write("config.yaml", ""); },
       {"app", "list"}, 0, "Registered Applications:\n", ""},
      {"list --json, empty list", [](auto& t) { t.local.write("config.yaml", "apps: []\n"); },
       {"app", "list", "--json"}, 0, "[]\n", ""},
      {"list, unparsable", [](auto& t) { t.local.write("config.yaml", "apps: {a: 1}\n"); },
       {"app", "list"}, 1, "", "failed to parse config.yaml: "},
      {"sync, unparsable", [](auto& t) { t.local.write("config.yaml", "apps: [\n"); },
       {"app", "sync"}, 1, "", "failed to parse config.yaml: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AppCommandsTest& self = *this;
    // This reset runs before each case, so what an earlier case's arrange wrote is never seen by
    // the next.
    writeRecord(gitea.url(), gitea.token());
    ::unlink(local.file("config.yaml").c_str());
    c.arrange(self);
    auto r = run(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    if (c.errPart.empty()) {
      EXPECT_EQ(r.err, "");
    } else {
      EXPECT_THAT(r.err, HasSubstr(c.errPart));
    }
  }
  // Checked once after all cases: none of these outcomes may make a request to the fake Gitea
  // server.
  EXPECT_TRUE(gitea.server().requests().empty());
}

// Three apps that differ in what they leave out: nginx has no enabled key, sensord has no type,
// and legacy has a capitalised type and enabled false.
const char* kApps =
    "apps:\n"
    "  - name: nginx\n"
    "    type: directory\n"
    "    config_path: /etc/nginx\n"
    "  - name: sensord\n"
    "    config_path: /etc/sensord.yaml\n"
    "    reload_command: systemctl reload sensord && echo <ok>\n"
    "    enabled: true\n"
    "  - name: legacy\n"
    "    type: Directory\n"
    "    config_path: /etc/legacy\n"
    "    enabled: false\n";

TEST_F(AppCommandsTest, ListShowsEveryAppInFileOrder) {
  local.write("config.yaml", kApps);
  auto r = run({"app", "list"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The text listing shows a missing type as file, shows "Directory" as file too, and shows a
  // missing enabled key as enabled.
  EXPECT_EQ(r.out,
            "Registered Applications:\n"
            "  1. nginx [directory] \u2713\n"
            "     Path: /etc/nginx\n"
            "  2. sensord [file] \u2713\n"
            "     Path: /etc/sensord.yaml\n"
            "     Reload: systemctl reload sensord && echo <ok>\n"
            "  3. legacy [file] \u2717\n"
            "     Path: /etc/legacy\n");

  r = run({"app", "list", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "[\n"
            "  {\n"
            "    \"name\": \"nginx\",\n"
            "    \"config_path\": \"/etc/nginx\",\n"
            "    \"type\": \"directory\"\n"
            "  },\n"
            "  {\n"
            "    \"name\": \"sensord\",\n"
            "    \"config_path\": \"/etc/sensord.yaml\",\n"
            "    \"reload_command\": \"systemctl reload sensord \\u0026\\u0026 echo \\u003cok\\u003e\",\n"
            "    \"enabled\": true\n"
            "  },\n"
            "  {\n"
            "    \"name\": \"legacy\",\n"
            "    \"config_path\": \"/etc/legacy\",\n"
            "    \"type\": \"Directory\",\n"
            "    \"enabled\": false\n"
            "  }\n"
            "]\n");
}

// A dry run with an app name and --force still lists every app, marks legacy as skipped, and asks
// the server nothing.
TEST_F(AppCommandsTest, DryRunListsWithoutFetching) {
  local.write("config.yaml", kApps);
  auto r = run({"app", "sync", "nginx", "--dry-run", "--force"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "Would sync apps:\n"
            "  nginx: directory -> /etc/nginx\n"
            "  sensord: file -> /etc/sensord.yaml\n"
            "  legacy: skipped (disabled)\n");
  EXPECT_TRUE(gitea.server().requests().empty());
}

// Names on the command line do not narrow the sync: every app is handled. media has no folder on
// the fake repository, so its listing gets a 404, and the command still exits with 0.
TEST_F(AppCommandsTest, SyncHandlesEveryAppWhateverIsNamedAndSucceedsWhenAppsFail) {
  installConfig("apps:\n"
                "  - name: web\n    config_path: " + work.file("web") + "\n    enabled: false\n"
                "  - name: db\n    config_path: " + work.file("db.yaml") + "\n"
                "  - name: media\n    type: directory\n    config_path: " + work.file("media") +
                "\n");
  put("configs/db.yaml", "db\n");
  auto r = run({"app", "sync", "db", "other"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("Sync Results:\n"
                               "  web                  skipped (disabled)\n"
                               "  db                   \u2713 updated (1 files)\n"
                               "  media                \u2717 list failed: request failed with "
                               "status 404: "));
  // The disabled app is neither fetched nor written.
  EXPECT_EQ(hits(rawPath("configs/web.yaml")), 0u);
  EXPECT_FALSE(work.exists("web"));
}

// An empty Gitea URL with a token still counts as onboarded. Only the app's fetch fails, and the
// exit status stays 0.
TEST_F(AppCommandsTest, EmptyGiteaURLFailsPerAppOnly) {
  writeRecord("", gitea.token());
  local.write("config.yaml", "apps:\n  - name: db\n    config_path: " + work.file("db") + "\n");
  auto r = run({"app", "sync"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("  db                   \u2717 fetch failed: "));
}

}  // namespace
}  // namespace korvane::e2e
