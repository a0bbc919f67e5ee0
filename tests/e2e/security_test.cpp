// What no input may bring about: a token on the program's output, a TLS connection to a server
// whose certificate is not trusted, a file written outside the folder it belongs to.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <stdexcept>
#include <utility>
#include <vector>

#include "reliability_fixture.h"
#include "testing/fake_gitea.h"
#include "testing/fake_server.h"
#include "testing/run_binary.h"
#include "testing/temp_dir.h"
#include "testing/tls.h"

namespace korvane {
namespace {

using ::testing::HasSubstr;

// Every run of the program goes through runBinary, which refuses output that holds a token a
// fake server handed out. Shown here with programs that do print one.
TEST(TokenOnOutput, TheHarnessRefusesARunThatPrintsAToken) {
  test::FakeGitea gitea;
  const std::string token = gitea.token();
  EXPECT_THROW(testing::runBinary({{"token:", token}, {}, "", "/bin/echo"}), std::runtime_error);
  EXPECT_THROW(testing::runBinary({{"/nonexistent/" + token}, {}, "", "/bin/ls"}),
               std::runtime_error);
  auto clean = testing::runBinary({{"no secret here"}, {}, "", "/bin/echo"});
  EXPECT_EQ(clean.out, "no secret here\n");
}

// A TLS server with a certificate from a CA the program has not been told to trust. Whatever
// the environment, the URL or the record say, no request may reach it.
class UntrustedServer : public ::testing::Test {
 protected:
  UntrustedServer() : tls_(test::makeTlsMaterial()), srv_(test::FakeServer::Scheme::Https, &tls_) {
    auto ok = [](const httplib::Request&, httplib::Response& res) {
      res.status = 201;
      res.set_content(R"({"device_uuid":"d1","token":"issued-token-1","status":"active"})",
                      "application/json");
    };
    srv_.on("POST", "/api/v1/devices/onboard", ok);
    srv_.on("GET", "/api/v1/devices/d1/verify", ok);
    srv_.start();
    dir_.write("home/.curlrc", "insecure\n");
    dir_.write("home/.korvane/.curlrc", "-k\n");
    dir_.write("trusted.pem", test::testTls().caCertPem);
  }

  std::map<std::string, std::string> baseEnv() {
    return {{"HOME", dir_.file("home")}, {"KORVANE_DEVICE_HOME", dir_.file("device")}};
  }

  test::TlsMaterial tls_;
  test::FakeServer srv_;
  test::TempDir dir_;
};

TEST_F(UntrustedServer, NoInputTurnsVerificationOff) {
  const std::string port = std::to_string(srv_.port());
  const std::vector<std::map<std::string, std::string>> envs = {
      {},
      {{"GIT_SSL_NO_VERIFY", "1"}, {"CURL_SSL_NO_VERIFY", "1"}, {"SSL_NO_VERIFY", "1"},
       {"KORVANE_INSECURE", "1"}, {"KORVANE_TLS_VERIFY", "0"}, {"CURLOPT_SSL_VERIFYPEER", "0"},
       {"NODE_TLS_REJECT_UNAUTHORIZED", "0"}, {"PYTHONHTTPSVERIFY", "0"}},
      {{"CURL_HOME", dir_.file("home")}, {"CURL_CA_BUNDLE", "/dev/null"}},
      {{"SSL_CERT_FILE", "/dev/null"}},
      {{"SSL_CERT_FILE", dir_.file("trusted.pem")}},  // trusts another CA
      {{"SSL_CERT_DIR", dir_.file("nonexistent")}},
  };
  const std::vector<std::string> urls = {
      "https://127.0.0.1:" + port,
      "HTTPS://127.0.0.1:" + port,
      "https://localhost:" + port,
      "https://user:password@127.0.0.1:" + port,
  };
  // Each environment with the plain URL, each URL form with the plain environment.
  std::vector<std::pair<std::map<std::string, std::string>, std::string>> cases;
  for (const auto& e : envs) cases.emplace_back(e, urls[0]);
  for (size_t i = 1; i < urls.size(); ++i) cases.emplace_back(envs[0], urls[i]);
  for (const auto& [extra, url] : cases) {
    auto env = baseEnv();
    env.insert(extra.begin(), extra.end());
    std::string envText;
    for (const auto& [k, v] : extra) envText += k + "=" + v + " ";
    SCOPED_TRACE(url + " with " + envText);

    auto onboard = testing::runKorvanectl(
        {"onboard", "-e", "a@b.example", "-d", "d1", "--api-url", url + "?insecure=1"}, env);
    EXPECT_EQ(onboard.status, 1);
    EXPECT_THAT(onboard.err, HasSubstr("Error: onboarding failed: "));
    EXPECT_FALSE(dir_.exists("device/device.json"));

    dir_.write("device/device.json",
               R"({"device_uuid":"d1","token":"record-token-1","gitea_url":")" + url + "\"}");
    env["ONBOARD_API_URL"] = url;
    auto verify = testing::runKorvanectl({"verify"}, env);
    EXPECT_EQ(verify.status, 1);
    EXPECT_THAT(verify.err, HasSubstr("verification request failed: "));
    std::remove(dir_.file("device/device.json").c_str());
  }
  EXPECT_TRUE(srv_.requests().empty()) << srv_.requests().size() << " requests got through";
}


// Names from the repository and keys of a hashes file that try to leave their folder: listing
// entries and skills named "..", "../x" or "x/y", hashes-file keys reaching up or absolute.
// A sync may write and delete only inside the local storage folder, the state folder and the
// apps' own paths; the files around them stay as they were.
class HostileNames : public rel::RepoFixture {
 public:
  // The repository with extra entries in some listings; a file of an odd name that a program
  // asked for anyway would be served (names without ".." reach the tree).
  class OddTree : public test::RepoTree {
   public:
    test::MemoryTree memory;
    std::map<std::string, std::vector<test::TreeNode>> extra;  // folder -> more entries

    std::optional<test::TreeNode> stat(const std::string& path) const override {
      if (auto node = memory.stat(path)) return node;
      for (const auto& [folder, nodes] : extra)
        for (const auto& n : nodes)
          if (n.path == path) return test::TreeNode{n.name, n.path, "file", "hostile\n"};
      return std::nullopt;
    }
    std::vector<test::TreeNode> list(const std::string& path) const override {
      auto entries = memory.list(path);
      if (auto it = extra.find(path); it != extra.end())
        entries.insert(entries.end(), it->second.begin(), it->second.end());
      return entries;
    }
  };

  HostileNames() : odd_(std::make_shared<OddTree>()) { gitea.setTree(odd_); }
  test::MemoryTree& memory() override { return odd_->memory; }

  // Every file below the test folder outside the places a sync may touch, with its content.
  std::map<std::string, std::string> filesAround() const {
    namespace fs = std::filesystem;
    const std::vector<std::string> owned = {local(), home() + "/.korvane", dir.file("apps/site"),
                                            dir.file("apps/app1.conf"), dir.file("apps/app2.json")};
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(dir.path())) {
      const std::string p = e.path().string();
      bool inOwned = false;
      for (const auto& o : owned) inOwned |= p == o || p.rfind(o + "/", 0) == 0 || p.rfind(o + ".", 0) == 0;
      if (inOwned || e.is_directory()) continue;
      files[p] = dir.read(p.substr(dir.path().size() + 1));
    }
    return files;
  }

  std::shared_ptr<OddTree> odd_;
};

TEST_F(HostileNames, NothingOutsideItsFolderIsWrittenOrRemoved) {
  writeRecord();
  publish(1);
  const std::string device = std::string("devices/") + kDevice;
  auto node = [&](const std::string& folder, const std::string& name, const std::string& type) {
    return test::TreeNode{name, device + "/" + folder + "/" + name, type, ""};
  };
  for (const std::string folder : {"skills", "skills/s1", "configs/site", "configs/site/css"}) {
    for (const char* type : {"file", "dir"})
      for (const char* name : {"..", ".", "", "../escaped", "../../escaped", "x/../../escaped",
                               "nested/escaped"})
        odd_->extra[device + "/" + folder].push_back(node(folder, name, type));
  }
  // Files a careless program could overwrite or sweep away.
  for (const char* victim : {"escaped", "apps/escaped", "device-escaped", "victim.txt",
                             "apps/victim.txt", "home/victim.txt"})
    dir.write(victim, "keep me\n");
  ASSERT_EQ(run({"sync"}).status, 0);  // installs the app folder and its hashes file

  // A hashes file edited on the device: keys that leave the folder, as stale entries.
  dir.write("apps/site/.korvane-hashes.json",
            "{\"../victim.txt\": \"sha256:1\", \"../../victim.txt\": \"sha256:2\", "
            "\"css/../../victim.txt\": \"sha256:3\", \"" + dir.file("victim.txt") +
                "\": \"sha256:4\", \"../../home/victim.txt\": \"sha256:5\", "
                "\"index.html\": \"sha256:6\"}");
  const auto before = filesAround();
  ASSERT_EQ(before.size(), 6u);
  publish(2);
  for (const auto& args : std::vector<std::vector<std::string>>{{"sync"}, {"app", "sync", "--force"}}) {
    auto r = run(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(filesAround(), before);
  }
  // The legitimate content still arrived.
  EXPECT_EQ(dir.read("apps/site/index.html"), repoFiles(2).at("configs/site/index.html"));
  EXPECT_EQ(dir.read("device/skills/s2/SKILL.md"), repoFiles(2).at("skills/s2/SKILL.md"));
}

}  // namespace
}  // namespace korvane
