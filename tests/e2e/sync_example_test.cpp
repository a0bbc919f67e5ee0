// The example device repository of examples/repo, synced as the demo does it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/e2e/sync_fixture.h"

namespace korvane::e2e {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Serves the bundled examples/repo folder as the fake Gitea's content for device "example" and
// runs sync twice. The first run must list both apps as updated, the disabled app as skipped and
// two skills. It must print no warning and install only the expected files. The second run must
// find the config and both apps up to date.
TEST_F(SyncTest, ExampleRepositorySyncsCleanly) {
  gitea.serveFolder(KORVANE_SOURCE_DIR "/examples/repo");
  // The fixture's constructor already wrote a record for kDevice; this overwrites device.json so
  // the program asks for the "example" device folder instead.
  writeRecord(gitea.url(), gitea.token(), "example");

  auto r = run({"sync"});
  ASSERT_EQ(r.status, 0) << r.err << r.out;
  EXPECT_THAT(r.out, HasSubstr("Sync Results:\n"
                               "  sensord              \u2713 updated (1 files)\n"
                               "  nginx                \u2713 updated (2 files)\n"
                               "  legacy-agent         skipped (disabled)\n"
                               "  Syncing skills...\n"
                               "    - greeting\n"
                               "    - weather\n"
                               "  Skills synced: 2\n"));
  EXPECT_THAT(r.out, Not(HasSubstr("Warning")));
  // modeOf returns 0 for a missing file, so this also fails if sensord.yaml was never written.
  EXPECT_EQ(modeOf(local.file("apps/sensord/sensord.yaml")), 0640u);
  EXPECT_TRUE(local.exists("apps/nginx/nginx.conf"));
  EXPECT_TRUE(local.exists("apps/nginx/conf.d/status.conf"));
  EXPECT_FALSE(local.exists("apps/nginx/README.md"));
  EXPECT_FALSE(local.exists("apps/nginx/nginx.conf.bak"));
  EXPECT_FALSE(local.exists("apps/legacy-agent"));
  EXPECT_TRUE(local.exists("skills/greeting/phrases.txt"));
  EXPECT_TRUE(local.exists("skills/weather/SKILL.md"));

  r = run({"sync"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("  Config is up to date, skipping...\n"));
  EXPECT_THAT(r.out, HasSubstr("  sensord              \u2713 up to date\n"
                               "  nginx                \u2713 up to date\n"));
}

}  // namespace
}  // namespace korvane::e2e
