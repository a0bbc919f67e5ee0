// Shared set-up of the sync and app end-to-end tests: a fake Gitea holding one device's
// folder, an onboarded device record in a temporary local storage folder, a temporary HOME,
// and helpers to run korvanectl against them and to look at what it left behind.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <string>
#include <vector>

#include "device/config.h"
#include "testing/fake_gitea.h"
#include "testing/run_binary.h"
#include "testing/temp_dir.h"

namespace korvane::e2e {

class SyncTest : public ::testing::Test {
  public:  // reached from the tables of cases, which run outside the test body
  static constexpr const char* kDevice = "dev-7f3a";

  test::FakeGitea gitea;
  test::TempDir home;   // HOME: app-states.json lands in home/.korvane
  test::TempDir local;  // KORVANE_DEVICE_HOME: localPath
  test::TempDir work;   // the program's working folder; targets of absolute config paths

  SyncTest() { writeRecord(gitea.url(), gitea.token()); }

  void writeRecord(const std::string& url, const std::string& token,
                   const std::string& device = kDevice) {
    Config c;
    c.DeviceUUID = device;
    c.Token = token;
    c.GiteaURL = url;
    c.RepoOwner = gitea.owner();
    c.RepoName = gitea.repo();
    c.OnboardedAt = "2025-03-01T14:05:09Z";
    c.UserIdentifier.Email = "ops@example.com";
    local.write("device.json", encodeConfig(c), 0600);
  }

  // A file of the device's folder in the repository ("config.yaml", "configs/x.yaml", ...).
  void put(const std::string& rel, const std::string& content) {
    gitea.tree().addFile(devicePath(rel), content);
  }
  void drop(const std::string& rel) { gitea.tree().remove(devicePath(rel)); }
  static std::string devicePath(const std::string& rel) {
    return std::string("devices/") + kDevice + "/" + rel;
  }
  // The request paths the program uses for the device's folder.
  std::string rawPath(const std::string& rel) const { return gitea.rawPath(devicePath(rel)); }
  std::string contentsPath(const std::string& rel) const {
    return gitea.contentsPath(devicePath(rel));
  }

  // Publishes config.yaml and installs the same bytes locally, as an earlier sync would have.
  void installConfig(const std::string& yaml) {
    put("config.yaml", yaml);
    local.write("config.yaml", yaml);
  }
  // A skills folder with one skill, so that a full sync can finish.
  void addSkill() { put("skills/hello/SKILL.md", "# hello\n"); }

  testing::BinaryResult run(std::vector<std::string> args) {
    return testing::runKorvanectl(testing::BinaryRun{
        std::move(args),
        {{"HOME", home.path()}, {"KORVANE_DEVICE_HOME", local.path()}},
        work.path(),
        ""});
  }

  // `app sync` with extra arguments; it succeeds whatever happens to the apps.
  testing::BinaryResult appSync(std::vector<std::string> extra = {}) {
    std::vector<std::string> args{"app", "sync"};
    args.insert(args.end(), extra.begin(), extra.end());
    auto r = run(args);
    EXPECT_EQ(r.status, 0) << r.err;
    return r;
  }

  // How many times the fake was asked for exactly this path.
  size_t hits(const std::string& path) {
    size_t n = 0;
    for (const auto& r : gitea.server().requests()) n += r.path == path;
    return n;
  }

  std::string appStates() const { return home.read(".korvane/app-states.json"); }
};

inline mode_t modeOf(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

// Identity of a file's current content: a replaced file gets a new inode or change time.
struct FileStamp {
  ino_t ino = 0;
  long long ctimeNs = 0;
  bool operator==(const FileStamp&) const = default;
};
inline FileStamp stampOf(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return {};
  return {st.st_ino, static_cast<long long>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec};
}

}  // namespace korvane::e2e
