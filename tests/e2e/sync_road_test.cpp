// The whole road of a sync run: config, apps, skills, state, as the user sees it.
#include <gtest/gtest.h>

#include "platform/digest.h"
#include "tests/e2e/sync_fixture.h"

namespace korvane::e2e {
namespace {

// Publishes a device config with three apps before each test: a file app with a validator and a
// reload command, a directory app with an absolute target and a *.bak exclusion, and a disabled
// app. The test runs sync twice and compares stdout word for word, debug lines included, so any
// change to the program's logging or its order of steps shows up here. The first run must install
// the config, app files, hashes and state, and run the reload command. The second must rewrite
// nothing and reload nothing.
class SyncRoadTest : public SyncTest {
 protected:
  void SetUp() override {
    // sensord's config_path is relative, so it lands under the local storage folder. nginx's is
    // absolute, under work. legacy points at a folder that does not exist and is skipped because
    // it is disabled.
    put("config.yaml",
        "device:\n  name: bench\napps:\n"
        "  - name: sensord\n"
        "    config_path: apps/sensord.yaml\n"
        "    validator: \"grep -q ^interval: {CONFIG_FILE}\"\n"
        "    reload_command: touch " + work.file("reloaded") + "\n"
        "  - name: nginx\n"
        "    type: directory\n"
        "    config_path: " + work.file("nginx") + "\n"
        "    exclude: [\"*.bak\"]\n"
        "  - name: legacy\n"
        "    config_path: /nonexistent/legacy.yaml\n"
        "    enabled: false\n");
    put("configs/sensord.yaml", "interval: 5\n");
    put("configs/nginx/nginx.conf", "worker_processes 1;\n");
    // Matches the *.bak exclusion, so it appears in the remote listing but is never fetched or
    // hashed.
    put("configs/nginx/old.bak", "stale\n");
    put("configs/nginx/conf.d/site.conf", "server {}\n");
    addSkill();
  }

  // Full URLs as the debug lines print them: the fake's base URL followed by the request path.
  std::string raw(const std::string& rel) { return gitea.url() + rawPath(rel); }
  std::string listing(const std::string& rel) { return gitea.url() + contentsPath(rel); }
};

TEST_F(SyncRoadTest, FirstRunInstallsEverythingAndSecondRunIsUpToDate) {
  const std::string sensord = local.file("apps/sensord.yaml");
  const std::string nginx = work.file("nginx");
  // What both runs print for each app before they differ.
  const std::string sensordHead =
      "  [DEBUG] File app 'sensord': source_path='', format='', config_path='" + sensord + "'\n"
      "  [DEBUG] Fetching remote file: " + raw("configs/sensord.yaml") + "\n";
  const std::string nginxHead =
      "  [DEBUG] Directory app 'nginx': source_path='', config_path='" + nginx + "'\n"
      "  [DEBUG] Creating local directory: " + nginx + "\n"
      "  [DEBUG] Listing remote directory: " + listing("configs/nginx") + "\n"
      "  [DEBUG] Found 3 items in remote directory 'nginx'\n"
      "  [DEBUG]   - nginx/conf.d (type=dir)\n"
      "  [DEBUG]   - nginx/nginx.conf (type=file)\n"
      "  [DEBUG]   - nginx/old.bak (type=file)\n"
      "  [DEBUG]   Recursing into subdirectory: conf.d\n"
      "  [DEBUG]   Fetching file: nginx.conf\n";
  const std::string tail =
      "  legacy               skipped (disabled)\n"
      "  Syncing skills...\n"
      "    - hello\n"
      "  Skills synced: 1\n"
      "\n"
      "Sync completed successfully!\n";
  auto first = run({"sync"});
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(first.err, "");
  // The byte counts are the content lengths: "interval: 5\n" is 12 bytes and "worker_processes
  // 1;\n" is 20. The total of 2 after nginx.conf includes site.conf, fetched during the earlier
  // recursion into conf.d, which prints no line of its own in this output.
  EXPECT_EQ(first.out,
            "Starting sync...\n"
            "  Syncing configuration for dev-7f3a...\n"
            "  Config synced successfully.\n"
            "  Syncing app configurations...\n"
            + sensordHead +
            "  [DEBUG] Writing to local config_path: " + sensord + "\n"
            "  [DEBUG] File written successfully (12 bytes)\n"
            + nginxHead +
            "  [DEBUG]   Writing to: " + nginx + "/nginx.conf (20 bytes)\n"
            "  [DEBUG]   Synced nginx.conf (total: 2)\n"
            "  [DEBUG]   Skipping excluded file: old.bak\n"
            "  [DEBUG] Directory sync complete: updated=true, files=2\n"
            "Sync Results:\n"
            "  sensord              \u2713 updated (1 files)\n"
            "  nginx                \u2713 updated (2 files)\n"
            + tail);
  EXPECT_EQ(local.read("config.yaml").substr(0, 7), "device:");
  EXPECT_EQ(local.read("apps/sensord.yaml"), "interval: 5\n");
  EXPECT_EQ(work.read("nginx/conf.d/site.conf"), "server {}\n");
  EXPECT_FALSE(work.exists("nginx/old.bak"));
  // The validator finds a line starting with "interval:", so the write stands and the reload
  // command creates this file.
  EXPECT_TRUE(work.exists("reloaded"));
  EXPECT_NE(appStates().find("\"sensord\""), std::string::npos);
  EXPECT_EQ(appStates().find("\"nginx\""), std::string::npos);  // directory apps: hashes only
  // Keys are paths relative to the app folder, in sorted order, and the excluded old.bak has no
  // entry.
  EXPECT_EQ(work.read("nginx/.korvane-hashes.json"),
            "{\n  \"conf.d/site.conf\": \"" + hashContent("server {}\n") + "\",\n"
            "  \"nginx.conf\": \"" + hashContent("worker_processes 1;\n") + "\"\n}");
  const std::string state = local.read(".sync-state.json");
  EXPECT_NE(state.find("\"last_sync\""), std::string::npos);
  EXPECT_NE(state.find("\"config_hash\": \"sha256:"), std::string::npos);
  EXPECT_NE(state.find("\"hello\""), std::string::npos);

  // Removed so that the second run shows whether the reload command ran again.
  ASSERT_EQ(::unlink(work.file("reloaded").c_str()), 0);
  auto second = run({"sync"});
  ASSERT_EQ(second.status, 0) << second.err;
  // The same per-app heads as the first run, but with no write lines and updated=false; files=2
  // still counts the two tracked files.
  EXPECT_EQ(second.out,
            "Starting sync...\n"
            "  Syncing configuration for dev-7f3a...\n"
            "  Config is up to date, skipping...\n"
            "  Syncing app configurations...\n"
            + sensordHead + nginxHead +
            "  [DEBUG]   Skipping excluded file: old.bak\n"
            "  [DEBUG] Directory sync complete: updated=false, files=2\n"
            "Sync Results:\n"
            "  sensord              \u2713 up to date\n"
            "  nginx                \u2713 up to date\n"
            + tail);
  EXPECT_FALSE(work.exists("reloaded"));  // unchanged: not reloaded
  // No .bak copy of sensord.yaml appears when its content is unchanged.
  EXPECT_FALSE(local.exists("apps/sensord.yaml.bak"));
}

}  // namespace
}  // namespace korvane::e2e
