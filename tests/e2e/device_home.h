// Helpers for the end-to-end tests of the registration commands: a temporary home folder
// with an optional device record, the environment to run korvanectl in, and a snapshot of
// every file below the home folder (to show that a failed command changed nothing).
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "testing/run_binary.h"
#include "testing/temp_dir.h"

namespace korvane::e2e {

class DeviceHome {
 public:
  // HOME of the runs; the local storage folder is HOME/.korvane.
  const std::string& home() const { return dir_.path(); }
  std::string localPath() const { return dir_.file(".korvane"); }
  std::string recordPath() const { return dir_.file(".korvane/device.json"); }
  const test::TempDir& dir() const { return dir_; }

  // Writes a device record for device `id` with `token` (and a gitea_url of `giteaURL`).
  void writeRecord(const std::string& id, const std::string& token,
                   const std::string& giteaURL = "http://gitea.invalid") const {
    dir_.write(".korvane/device.json",
               "{\n  \"device_uuid\": \"" + id + "\",\n  \"token\": \"" + token +
                   "\",\n  \"gitea_url\": \"" + giteaURL +
                   "\",\n  \"repo_owner\": \"korvane\",\n  \"repo_name\": \"devices\",\n"
                   "  \"onboarded_at\": \"2025-03-01T14:05:09Z\",\n"
                   "  \"last_sync\": \"2025-03-02T10:00:00Z\",\n"
                   "  \"user_identifier\": {\n    \"email\": \"old@example.com\"\n  }\n}",
               0600);
  }

  // The environment of a run: HOME plus `extra`.
  std::map<std::string, std::string> env(std::map<std::string, std::string> extra = {}) const {
    extra.emplace("HOME", home());
    return extra;
  }

  testing::BinaryResult run(const std::vector<std::string>& args,
                            std::map<std::string, std::string> extra = {}) const {
    return testing::runKorvanectl(args, env(std::move(extra)));
  }

  // Every entry below HOME: path -> "d <mode>" for folders, "l <target>" for links,
  // "f <mode> <content>" for files.
  std::map<std::string, std::string> snapshot() const {
    namespace fs = std::filesystem;
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(home())) {
      struct stat st;
      ::lstat(e.path().c_str(), &st);
      std::string rel = fs::relative(e.path(), home()).string();
      std::string mode = std::to_string(st.st_mode & 07777);
      if (S_ISLNK(st.st_mode)) {
        out[rel] = "l " + fs::read_symlink(e.path()).string();
      } else if (S_ISDIR(st.st_mode)) {
        out[rel] = "d " + mode;
      } else {
        std::ifstream f(e.path(), std::ios::binary);
        std::ostringstream ss;
        ss << f.rdbuf();
        out[rel] = "f " + mode + " " + ss.str();
      }
    }
    return out;
  }

 private:
  test::TempDir dir_;
};

// What the shell prints for a failed command: "Error: <message>" and the usage text.
inline std::string errorLine(const std::string& stderrText) {
  return stderrText.substr(0, stderrText.find('\n'));
}

// Checks that line: `expected` in full, or only its start when `expected` ends in "*".
inline void expectErrorLine(const std::string& stderrText, const std::string& expected) {
  std::string line = errorLine(stderrText);
  if (expected.ends_with('*')) {
    EXPECT_TRUE(line.starts_with(expected.substr(0, expected.size() - 1)))
        << "  line: " << line << "\nwanted: " << expected;
  } else {
    EXPECT_EQ(line, expected);
  }
}

}  // namespace korvane::e2e
