// korvane-devserver with korvanectl, the way a person tries the tool by hand.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "platform/http.h"
#include "testing/emulator.h"
#include "tests/e2e/device_home.h"

// Passed to posix_spawn below, so the dev server runs with this test's own environment rather than
// a built one.
extern char** environ;

namespace korvane {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// The dev server as a child process; its base URL is the first line it prints.
class DevServer {
 public:
  explicit DevServer(std::vector<std::string> args) {
    args.insert(args.begin(), KORVANE_DEVSERVER_BIN);
    args = test::targetCommand(std::move(args));
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int out[2];
    // With O_CLOEXEC, the child keeps only the copy made by dup2 onto its stdout. That copy has
    // the flag cleared, while both original pipe ends close on exec.
    if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    int rc = ::posix_spawn(&pid_, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    ::close(out[1]);
    if (rc != 0) throw std::runtime_error("cannot start the dev server");
    char c;
    while (::read(out[0], &c, 1) == 1 && c != '\n') url_ += c;
    ::close(out[0]);
  }
  // Stops it the way a person does (Ctrl-C) and gives its exit status.
  int stop() {
    // pid_ is set to 0 after the first stop, so the destructor does nothing after an explicit
    // stop.
    if (pid_ <= 0) return -1;
    ::kill(pid_, SIGINT);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = 0;
    // Any end other than a normal exit, such as death by a signal, gives -1. So a server that does
    // not handle SIGINT fails the check that stop returns 0.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  ~DevServer() { stop(); }
  const std::string& url() const { return url_; }

 private:
  pid_t pid_ = 0;
  std::string url_;
};

TEST(DevServer, OnboardVerifyFetchRevoke) {
  test::TempDir repo;
  repo.write("devices/example/config.yaml", "apps: []\n");
  repo.write("devices/dev-own/config.yaml", "# own\n");
  DevServer server({"--repo", repo.path(), "--owner", "acme", "--name", "fleet"});
  ASSERT_THAT(server.url(), StartsWith("http://127.0.0.1:"));

  e2e::DeviceHome dev;
  auto onboard = dev.run({"onboard", "-e", "me@example.com", "-d", "dev-new", "--api-url", server.url()});
  ASSERT_EQ(onboard.status, 0) << onboard.err;
  auto record = nlohmann::json::parse(dev.dir().read(".korvane/device.json"));
  EXPECT_EQ(record["gitea_url"], server.url());
  EXPECT_EQ(record["repo_owner"], "acme");
  EXPECT_EQ(record["repo_name"], "fleet");
  const std::string token = record["token"];
  EXPECT_EQ(token.size(), 40u);

  auto verify = dev.run({"verify"}, {{"ONBOARD_API_URL", server.url()}});
  EXPECT_EQ(verify.status, 0) << verify.err;
  EXPECT_THAT(verify.out, HasSubstr("  Status: active\n"));

  // A device without its own folder is served the example; one with it, its own.
  auto http = std::make_unique<HttpClient>();
  // Gives (status, body), or (0, "") after a transport error. That error is also recorded as a
  // test failure.
  auto fetch = [&](const std::string& device, const std::string& tok) {
    auto res = http->send({"GET", server.url() + "/api/v1/repos/acme/fleet/raw/devices/" + device + "/config.yaml",
                          {{"Authorization", "token " + tok}}, ""});
    EXPECT_TRUE(res) << res.error().message;
    return res ? std::pair{res->status, res->body} : std::pair{0L, std::string()};
  };
  EXPECT_EQ(fetch("dev-new", token), std::pair(200L, std::string("apps: []\n")));
  EXPECT_EQ(fetch("dev-own", token), std::pair(200L, std::string("# own\n")));
  EXPECT_EQ(fetch("dev-new", "not-issued").first, 401);

  auto revoke = dev.run({"revoke"}, {{"ONBOARD_API_URL", server.url()}});
  EXPECT_EQ(revoke.status, 0) << revoke.err;
  // Revoke removes the whole local storage folder, not just the device record.
  EXPECT_FALSE(dev.dir().exists(".korvane"));
  EXPECT_EQ(fetch("dev-new", token).first, 401);  // the token died with the device
  http.reset();  // the server waits for idle kept-alive connections on its way out
  EXPECT_EQ(server.stop(), 0);
}

TEST(DevServer, ServesHttpsWithItsOwnCA) {
  test::TempDir repo;
  repo.write("devices/example/config.yaml", "apps: []\n");
  DevServer server({"--repo", repo.path(), "--https", repo.file("ca.pem")});
  ASSERT_THAT(server.url(), StartsWith("https://127.0.0.1:"));
  e2e::DeviceHome dev;
  auto untrusted = dev.run({"onboard", "-e", "a@b", "--api-url", server.url()});
  // The server's generated CA is not yet trusted, so certificate verification makes onboarding
  // fail. The next run trusts it through SSL_CERT_FILE, pointing at the ca.pem file the server was
  // told to write.
  EXPECT_EQ(untrusted.status, 1);
  auto r = dev.run({"onboard", "-e", "a@b", "--api-url", server.url()}, {{"SSL_CERT_FILE", repo.file("ca.pem")}});
  EXPECT_EQ(r.status, 0) << r.err;
}

}  // namespace
}  // namespace korvane
