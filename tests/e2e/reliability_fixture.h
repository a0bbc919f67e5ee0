// Shared by the durability, crash and security tests: a device repository with two file apps,
// a directory app with a subfolder and two skills, in two versions whose every file differs,
// served by a fake Gitea; a temporary HOME, local storage folder and apps folder; and the
// list of every file a sync replaces, with the content each version gives it.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "device/config.h"
#include "testing/fake_gitea.h"
#include "testing/run_binary.h"
#include "testing/temp_dir.h"

namespace korvane::rel {

class RepoFixture : public ::testing::Test {
 public:
  static constexpr const char* kDevice = "dev-rel-1";

  test::FakeGitea gitea;
  test::TempDir dir;  // home/, device/ (localPath), apps/ (absolute config paths)

  std::string home() const { return dir.file("home"); }
  std::string local() const { return dir.file("device"); }
  std::map<std::string, std::string> env() const {
    return {{"HOME", home()}, {"KORVANE_DEVICE_HOME", local()}};
  }

  void writeRecord() {
    Config c;
    c.DeviceUUID = kDevice;
    c.Token = gitea.token();
    c.GiteaURL = gitea.url();
    c.RepoOwner = gitea.owner();
    c.RepoName = gitea.repo();
    c.OnboardedAt = "2025-03-01T14:05:09Z";
    c.UserIdentifier.Email = "ops@example.com";
    dir.write("device/device.json", encodeConfig(c), 0600);
  }

  // The repository's files of the device's folder in `version` (1 or 2), relative to it.
  std::map<std::string, std::string> repoFiles(int version) const {
    const std::string v = std::to_string(version);
    // Big enough that writing one takes more than one system call on most systems.
    auto body = [&](const std::string& name) {
      std::string s;
      for (int i = 0; i < 2000; ++i) s += name + " version " + v + " line " + std::to_string(i) + "\n";
      return s;
    };
    std::map<std::string, std::string> files = {
        {"config.yaml",
         "# version " + v + "\ndevice:\n  uuid: " + kDevice + "\napps:\n"
         "  - name: app1\n    source_path: app1.conf\n    config_path: " + dir.file("apps/app1.conf") + "\n"
         "  - name: app2\n    source_path: app2.json\n    config_path: " + dir.file("apps/app2.json") + "\n"
         "    mode: \"0640\"\n"
         "  - name: site\n    type: directory\n    source_path: site\n"
         "    config_path: " + dir.file("apps/site") + "\n    exclude: [\"*.skip\"]\n"},
        {"configs/app1.conf", body("app1")},
        {"configs/app2.json", "{\"version\": " + v + "}\n"},
        {"configs/site/index.html", body("index")},
        {"configs/site/css/style.css", "body { order: " + v + "; }\n"},
        {"configs/site/ignored.skip", "not installed\n"},
        {"skills/s1/SKILL.md", body("skill one")},
        {"skills/s1/run.sh", "echo " + v + "\n"},
        {"skills/s2/SKILL.md", "# two, version " + v + "\n"},
    };
    if (version == 2) files["configs/site/only-in-two.txt"] = "new in two\n";
    return files;
  }

  // The tree the fake serves (a fixture serving another tree gives its own).
  virtual test::MemoryTree& memory() { return gitea.tree(); }

  void publish(int version) {
    memory().remove(std::string("devices/") + kDevice);
    for (const auto& [rel, content] : repoFiles(version))
      memory().addFile(std::string("devices/") + kDevice + "/" + rel, content);
  }

  // Every file a full sync installs (absolute path) and its content in `version`; nullopt
  // where that version has no such file.
  std::map<std::string, std::optional<std::string>> targets(int version) const {
    auto files = repoFiles(version);
    auto from = [&](const std::string& rel) -> std::optional<std::string> {
      auto it = files.find(rel);
      if (it == files.end()) return std::nullopt;
      return it->second;
    };
    return {
        {dir.file("device/config.yaml"), from("config.yaml")},
        {dir.file("apps/app1.conf"), from("configs/app1.conf")},
        {dir.file("apps/app2.json"), from("configs/app2.json")},
        {dir.file("apps/site/index.html"), from("configs/site/index.html")},
        {dir.file("apps/site/css/style.css"), from("configs/site/css/style.css")},
        {dir.file("apps/site/only-in-two.txt"), from("configs/site/only-in-two.txt")},
        {dir.file("device/skills/s1/SKILL.md"), from("skills/s1/SKILL.md")},
        {dir.file("device/skills/s1/run.sh"), from("skills/s1/run.sh")},
        {dir.file("device/skills/s2/SKILL.md"), from("skills/s2/SKILL.md")},
    };
  }

  // The state files a sync replaces (besides the targets above).
  std::vector<std::string> stateFiles() const {
    return {dir.file("device/.sync-state.json"), dir.file("home/.korvane/app-states.json"),
            dir.file("apps/site/.korvane-hashes.json")};
  }

  // A file's whole content; nullopt when it cannot be read (missing).
  static std::optional<std::string> contentOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  testing::BinaryResult run(std::vector<std::string> args) {
    return testing::runKorvanectl(testing::BinaryRun{std::move(args), env(), dir.path(), ""});
  }
};

}  // namespace korvane::rel
