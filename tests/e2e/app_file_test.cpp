// File apps through `app sync`: every outcome of one app, what it prints and what it leaves.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/digest.h"
#include "tests/e2e/sync_fixture.h"

namespace korvane::e2e {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Each test writes a config for one file app whose target file and reload marker both live under
// `work`, so the test can read back what was installed and see whether the reload ran.
class FileAppTest : public SyncTest {
 protected:
  // The `etc` folder is not created by the fixture, so a successful install must create it; the
  // first test checks that it gets mode 0755.
  std::string target() const { return work.file("etc/app.yaml"); }
  // The default reload command touches this file, so the file exists only after a reload has run.
  std::string marker() const { return work.file("reloaded"); }

  // One file app named "app" with a validator that wants a line "ok", reloading by touching a
  // marker file; `extra` adds or overrides keys.
  void configure(const std::string& extra = "",
                 const std::string& validator = "grep -q ^ok {CONFIG_FILE}",
                 const std::string& reload = "") {
    // Builds the YAML by hand: an empty `validator` leaves the validator key out entirely, and an
    // empty `reload` falls back to touching the marker. `extra` is appended after reload_command,
    // so it must be indented four spaces to belong to the same app, as in "    mode: \"0600\"\n".
    installConfig("apps:\n  - name: app\n    config_path: " + target() + "\n" +
                  (validator.empty() ? "" : "    validator: " + validator + "\n") +
                  "    reload_command: " + (reload.empty() ? "touch " + marker() : reload) +
                  "\n" + extra);
  }
  // Reads the marker and then removes it, so each call reports only the reloads since the previous
  // call; two calls in a row after one reload give true and then false.
  bool reloaded() {
    const bool was = work.exists("reloaded");
    ::unlink(marker().c_str());
    return was;
  }
};

TEST_F(FileAppTest, InstallsValidatesReloadsAndRecords) {
  configure("    mode: \"0600\"\n");
  put("configs/app.yaml", "ok\n");
  auto r = appSync();
  // source_path and format print empty because the config never sets them; "3 bytes" is the length
  // of "ok\n".
  EXPECT_EQ(r.out,
            "Syncing app configurations...\n"
            "  [DEBUG] File app 'app': source_path='', format='', config_path='" + target() + "'\n"
            "  [DEBUG] Fetching remote file: " + gitea.url() + rawPath("configs/app.yaml") + "\n"
            "  [DEBUG] Writing to local config_path: " + target() + "\n"
            "  [DEBUG] File written successfully (3 bytes)\n"
            "Sync Results:\n"
            "  app                  \u2713 updated (1 files)\n");
  EXPECT_EQ(work.read("etc/app.yaml"), "ok\n");
  EXPECT_EQ(modeOf(target()), 0600u);
  EXPECT_EQ(modeOf(work.file("etc")), 0755u);  // missing folder created
  // There was no earlier file at the target, so nothing is backed up on the first install.
  EXPECT_FALSE(work.exists("etc/app.yaml.bak"));
  EXPECT_TRUE(reloaded());
  const std::string states = appStates();
  // Only the prefix up to the opening quote of synced_at is matched, because its value varies;
  // config_hash must be the digest of exactly the bytes installed.
  EXPECT_THAT(states, HasSubstr("\"app\": {\n    \"config_hash\": \"" + hashContent("ok\n") +
                                "\",\n    \"server_version\": \"\",\n    \"synced_at\": \""));
  EXPECT_THAT(states, Not(HasSubstr("last_error")));

  // Unchanged: nothing after the fetch line, nothing written or reloaded.
  r = appSync();
  EXPECT_EQ(r.out,
            "Syncing app configurations...\n"
            "  [DEBUG] File app 'app': source_path='', format='', config_path='" + target() + "'\n"
            "  [DEBUG] Fetching remote file: " + gitea.url() + rawPath("configs/app.yaml") + "\n"
            "Sync Results:\n"
            "  app                  \u2713 up to date\n");
  // The fetched content matches the recorded digest, so the install is skipped and the reload does
  // not run.
  EXPECT_FALSE(reloaded());
  EXPECT_FALSE(work.exists("etc/app.yaml.bak"));

  // Forced (--force and --all alike): installed again with a backup, validated, reloaded.
  for (const char* flag : {"--force", "--all"}) {
    SCOPED_TRACE(flag);
    r = appSync({flag});
    EXPECT_THAT(r.out, HasSubstr("  app                  \u2713 updated (1 files)\n"));
    // The target already held "ok\n", so the forced install copies it to the .bak file before
    // writing.
    EXPECT_EQ(work.read("etc/app.yaml.bak"), "ok\n");
    EXPECT_TRUE(reloaded());
  }
}

// Nothing was put in the repository, so the fetch gets a 404. Only the start of the response body
// ("{") is checked. The old file, the missing backup, the missing state file and the missing
// reload together show that the app was left untouched.
TEST_F(FileAppTest, FetchFailureChangesNothing) {
  configure();
  work.write("etc/app.yaml", "old\n");
  auto r = appSync();
  EXPECT_THAT(r.out, HasSubstr("  [DEBUG] Fetching remote file: "));
  EXPECT_THAT(r.out, HasSubstr("  app                  \u2717 fetch failed: request failed with "
                               "status 404: {"));
  EXPECT_THAT(r.out, Not(HasSubstr("Writing")));
  EXPECT_EQ(work.read("etc/app.yaml"), "old\n");
  EXPECT_FALSE(work.exists("etc/app.yaml.bak"));
  EXPECT_FALSE(home.exists(".korvane/app-states.json"));
  EXPECT_FALSE(reloaded());
}

TEST_F(FileAppTest, WriteFailureIsReportedAndNotRecorded) {
  // A plain file named `etc` blocks creating the folder, so the failure happens after the
  // "Writing" line has been printed.
  work.write("etc", "a file where the folder should be\n");
  configure();
  put("configs/app.yaml", "ok\n");
  auto r = appSync();
  EXPECT_THAT(r.out, HasSubstr("  [DEBUG] Writing to local config_path: " + target() + "\n"));
  EXPECT_THAT(r.out, HasSubstr("  app                  \u2717 write failed: "));
  // A failed write leaves no state file, so the next run will try again.
  EXPECT_FALSE(home.exists(".korvane/app-states.json"));
  EXPECT_FALSE(reloaded());
}

TEST_F(FileAppTest, FailedValidationKeepsTheNewFileAndTheOldDigest) {
  configure();
  put("configs/app.yaml", "ok\n");
  appSync();
  ASSERT_TRUE(reloaded());
  // The state saved by the good sync, compared byte for byte after each failed attempt.
  const std::string recorded = appStates();

  put("configs/app.yaml", "broken\n");
  for (int attempt = 0; attempt < 2; ++attempt) {  // fails again on every run
    auto r = appSync();
    // The grep validator prints nothing, so the text after "exit 1: " is empty.
    EXPECT_THAT(r.out, HasSubstr("  app                  \u2717 validation failed: validator exit "
                                 "1: \n"));
    EXPECT_THAT(r.out, Not(HasSubstr("File written successfully")));
    // The new file is installed before validation and stays in place even though "File written
    // successfully" is never printed.
    EXPECT_EQ(work.read("etc/app.yaml"), "broken\n");
    EXPECT_FALSE(reloaded());
    EXPECT_EQ(appStates(), recorded);
  }
  EXPECT_EQ(work.read("etc/app.yaml.bak"), "broken\n");  // second attempt backed up the first

  // The repository goes back to the recorded content: up to date, the broken file stays.
  put("configs/app.yaml", "ok\n");
  // Up to date is judged against the recorded digest, not against the file on disk, so restoring
  // "ok\n" in the repository leaves the broken local file alone.
  auto r = appSync();
  EXPECT_THAT(r.out, HasSubstr("  app                  \u2713 up to date\n"));
  EXPECT_EQ(work.read("etc/app.yaml"), "broken\n");
}

TEST_F(FileAppTest, ValidatorMessages) {
  // A missing program reports exit -1 with no output. The sh case avoids spaces by using ${IFS},
  // and its report is the captured output "bad\nworse\n" followed by a newline. A quoted run of
  // blanks is reported as an empty command.
  const struct {
    std::string validator;
    std::string reportLine;
  } cases[] = {
      {"korvane-no-such-validator {CONFIG_FILE}",
       "  app                  \u2717 validation failed: validator exit -1: \n"},
      {"sh -c echo${IFS}bad;echo${IFS}worse;exit${IFS}2",
       "  app                  \u2717 validation failed: validator exit 2: bad\nworse\n\n"},
      {"\"   \"", "  app                  \u2717 validation failed: empty validator command\n"},
  };
  put("configs/app.yaml", "ok\n");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.validator);
    // The config is rewritten for each case, while the same repository file is reused.
    configure("", c.validator);
    auto r = appSync();
    // Anchoring the match on "Sync Results:\n" requires the report to be the first result line.
    EXPECT_THAT(r.out, HasSubstr("Sync Results:\n" + c.reportLine));
  }
}

TEST_F(FileAppTest, FailedReloadWarnsAndStillRecords) {
  // An empty validator leaves the key out, so each case reaches the reload step. The cases cover a
  // non-zero exit, death by a signal, and a command made only of blanks.
  const struct {
    std::string reload;
    std::string warning;
  } cases[] = {
      {"false", "exit status 1"},
      {"sh -c kill${IFS}-KILL${IFS}$$", "signal: killed"},
      {"\" \"", "empty reload command"},
  };
  put("configs/app.yaml", "ok\n");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reload);
    configure("", "", c.reload);
    // --force makes every case install again, although the content has not changed since the
    // previous case.
    auto r = appSync({"--force"});
    // The warning comes before the "File written successfully" line, and the app is still counted
    // as updated.
    EXPECT_THAT(r.out, HasSubstr("  Warning: reload failed for app: " + c.warning + "\n"
                                 "  [DEBUG] File written successfully (3 bytes)\n"));
    EXPECT_THAT(r.out, HasSubstr("  app                  \u2713 updated (1 files)\n"));
    EXPECT_THAT(appStates(), HasSubstr(hashContent("ok\n")));
  }
}

TEST_F(FileAppTest, SourcePathAndEmptyFile) {
  // `plain` with no format fetches configs/plain.yaml, `web` with format conf fetches
  // configs/web.conf, and `site` fetches its source_path under configs/ whatever its format says.
  // Each path is requested exactly once.
  installConfig("apps:\n"
                "  - name: plain\n    config_path: " + work.file("plain") + "\n"
                "  - name: web\n    format: conf\n    config_path: " + work.file("web") + "\n"
                "  - name: site\n    format: json\n    source_path: etc/site.conf\n"
                "    config_path: " + work.file("site") + "\n");
  put("configs/plain.yaml", "");
  put("configs/web.conf", "w\n");
  put("configs/etc/site.conf", "s\n");
  auto r = appSync();
  EXPECT_THAT(r.out, HasSubstr("  [DEBUG] File app 'site': source_path='etc/site.conf', "
                               "format='json', config_path='" + work.file("site") + "'\n"));
  // The empty repository file for `plain` is still installed, as 0 bytes.
  EXPECT_THAT(r.out, HasSubstr("File written successfully (0 bytes)\n"));
  EXPECT_EQ(hits(rawPath("configs/plain.yaml")), 1u);
  EXPECT_EQ(hits(rawPath("configs/web.conf")), 1u);
  EXPECT_EQ(hits(rawPath("configs/etc/site.conf")), 1u);
  EXPECT_EQ(work.read("plain"), "");
  EXPECT_EQ(work.read("site"), "s\n");
}

}  // namespace
}  // namespace korvane::e2e
