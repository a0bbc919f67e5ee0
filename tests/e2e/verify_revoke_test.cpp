// korvanectl verify and revoke against the fake registration API.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "testing/fake_registration.h"
#include "testing/tls.h"
#include "tests/e2e/device_home.h"

namespace korvane {
namespace {

using ::testing::StartsWith;
using ::testing::UnorderedElementsAre;
using e2e::DeviceHome;
using e2e::errorLine;
using test::FakeRegistration;
using test::Reply;

// Runs verify and revoke against a fake registration API in a temporary device home, checking the
// exact request, stdout, stderr and exit status. Verify sends GET .../verify with the record's
// token and prints the server's status text. Revoke sends DELETE, then removes the local storage
// folder unless --keep-local is given. The tables of failing cases compare a snapshot of the home
// before and after, so each listed failure must leave every file as it was.
TEST(Verify, ShowsTheStatusTheServerReports) {
  FakeRegistration reg;
  reg.addDevice("dev-1", "tok-1");
  test::FakeServer gitea;  // the record's gitea_url is never asked
  gitea.start();
  DeviceHome dev;
  // The record's Gitea URL points at a live server only so that any contact with it would be
  // recorded.
  dev.writeRecord("dev-1", "tok-1", gitea.url());

  auto r = dev.run({"verify"}, {{"ONBOARD_API_URL", reg.url()}});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "Verifying device: dev-1...\nDevice verified successfully!\n  Status: active\n");
  // Exactly one request is expected, and the header set below must match exactly, so adding any
  // header breaks this test.
  auto reqs = reg.server().requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].method, "GET");
  EXPECT_EQ(reqs[0].target, "/api/v1/devices/dev-1/verify");
  EXPECT_EQ(reqs[0].header("Authorization"), "token tok-1");
  EXPECT_EQ(reqs[0].body, "");
  EXPECT_THAT(reqs[0].headerNames(),
              UnorderedElementsAre("accept", "accept-encoding", "authorization", "host", "user-agent"));
  EXPECT_TRUE(gitea.requests().empty());

  // Whatever text the server reports is shown; without one, "active".
  for (auto [body, shown] : {std::pair{R"({"status":"suspended"})", "suspended"},
                             {"", "active"}, {"not json", "active"}, {R"({"status":1})", "active"}}) {
    reg.setVerifyReply(Reply{200, body});
    auto v = dev.run({"verify"}, {{"GITEA_URL", reg.url()}});  // GITEA_URL when no ONBOARD_API_URL
    EXPECT_EQ(v.status, 0) << body;
    EXPECT_EQ(v.out, std::string("Verifying device: dev-1...\nDevice verified successfully!\n  Status: ") +
                         shown + "\n");
  }
}

TEST(Verify, FailuresChangeNothing) {
  FakeRegistration reg;
  const std::string down = test::unreachableURL();
  // Each row gets a fresh device home. The record checks (parse, missing, empty token) fail before
  // the progress line, while URL, network and status errors come after it. A 201 fails too, so
  // only a 200 answer counts as verified.
  struct Case {
    std::string name;
    std::function<void(DeviceHome&)> setup;
    std::string apiURL;
    std::optional<Reply> reply;
    std::string error;  // trailing "*" = prefix
    bool printed;       // "Verifying device: ..." came before the failure
  } cases[] = {
      {"unparsable record", [](DeviceHome& d) { d.dir().write(".korvane/device.json", "[1,", 0600); },
       reg.url(), {}, "Error: failed to parse device file: *", false},
      {"no record", [](DeviceHome&) {}, reg.url(), {},
       "Error: device not onboarded. Run `korvanectl onboard` first", false},
      {"empty token", [](DeviceHome& d) { d.writeRecord("dev-1", ""); }, reg.url(), {},
       "Error: device not onboarded. Run `korvanectl onboard` first", false},
      {"unparsable URL", [](DeviceHome& d) { d.writeRecord("dev-1", "s3cr3t"); }, "http://h:x", {},
       "Error: parse \"http://h:x/api/v1/devices/dev-1/verify\": invalid port \":x\" after host", true},
      {"no answer", [](DeviceHome& d) { d.writeRecord("dev-1", "s3cr3t"); }, down, {},
       "Error: verification request failed: Get \"" + down + "/api/v1/devices/dev-1/verify\": *", true},
      {"401", [](DeviceHome& d) { d.writeRecord("dev-1", "s3cr3t"); }, reg.url(),
       Reply{401, R"({"error":"invalid token"})"},
       R"(Error: verification failed with status 401: {"error":"invalid token"})", true},
      {"201", [](DeviceHome& d) { d.writeRecord("dev-1", "s3cr3t"); }, reg.url(), Reply{201, "created"},
       "Error: verification failed with status 201: created", true},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    DeviceHome dev;
    c.setup(dev);
    reg.setVerifyReply(c.reply);
    auto before = dev.snapshot();
    auto r = dev.run({"verify"}, {{"ONBOARD_API_URL", c.apiURL}});
    EXPECT_EQ(r.status, 1);
    e2e::expectErrorLine(r.err, c.error);
    // Every case that has a record uses the token s3cr3t, and it must never reach stderr, even in
    // request errors that quote the URL.
    EXPECT_THAT(r.err, ::testing::Not(::testing::HasSubstr("s3cr3t")));
    EXPECT_EQ(r.out, c.printed ? "Verifying device: dev-1...\n" : "");
    EXPECT_EQ(dev.snapshot(), before);
  }
}

// The fake serves HTTPS with a certificate from the test CA. Without SSL_CERT_FILE the program
// refuses the connection, and pointing SSL_CERT_FILE at that CA makes the same call succeed.
TEST(Verify, RefusesAnUntrustedCertificate) {
  FakeRegistration reg({.giteaURL = "", .owner = "o", .repo = "r", .token = "",
                        .scheme = test::FakeServer::Scheme::Https});
  reg.addDevice("dev-1", "tok");
  DeviceHome dev;
  dev.writeRecord("dev-1", "tok");
  dev.dir().write("ca.pem", test::testTls().caCertPem);
  auto refused = dev.run({"verify"}, {{"ONBOARD_API_URL", reg.url()}});
  EXPECT_EQ(refused.status, 1);
  EXPECT_THAT(errorLine(refused.err), StartsWith("Error: verification request failed: Get \"" + reg.url()));
  auto ok = dev.run({"verify"}, {{"ONBOARD_API_URL", reg.url()}, {"SSL_CERT_FILE", dev.dir().file("ca.pem")}});
  EXPECT_EQ(ok.status, 0) << ok.err;
}

TEST(Revoke, WithdrawsTheCredentialsAndRemovesTheLocalFolder) {
  FakeRegistration reg;
  reg.addDevice("dev-1", "tok-1");
  DeviceHome dev;
  dev.writeRecord("dev-1", "tok-1");
  dev.dir().write(".korvane/.sync-state.json", "{}", 0600);
  dev.dir().write(".korvane/app-states.json", "{}", 0600);
  dev.dir().write(".korvane/skills/a/SKILL.md", "# a\n");
  dev.dir().write("outside/keep.txt", "keep");
  // A link inside the storage folder to a folder outside it, so the test can check that removal
  // deletes the link and not what it points to.
  ASSERT_EQ(::symlink(dev.dir().file("outside").c_str(), dev.dir().file(".korvane/link").c_str()), 0);

  auto r = dev.run({"revoke"}, {{"ONBOARD_API_URL", reg.url()}});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out,
            "Revoking device: dev-1...\n"
            "Server credentials revoked\n"
            "Local data removed\n"
            "Device revoked successfully.\n");
  auto reqs = reg.server().requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].method, "DELETE");
  EXPECT_EQ(reqs[0].target, "/api/v1/devices/dev-1");
  EXPECT_EQ(reqs[0].header("Authorization"), "token tok-1");
  EXPECT_EQ(reqs[0].body, "");
  EXPECT_THAT(reqs[0].headerNames(),
              UnorderedElementsAre("accept", "accept-encoding", "authorization", "host", "user-agent"));
  // After the DELETE, the fake no longer holds a token for dev-1.
  EXPECT_FALSE(reg.tokenOf("dev-1"));
  EXPECT_FALSE(dev.dir().exists(".korvane"));
  EXPECT_EQ(dev.dir().read("outside/keep.txt"), "keep");  // the link was not followed

  // With the folder gone there is no record, so a second revoke fails with the not-onboarded
  // error.
  auto again = dev.run({"revoke"}, {{"ONBOARD_API_URL", reg.url()}});
  EXPECT_EQ(again.status, 1);
  EXPECT_EQ(errorLine(again.err), "Error: device not onboarded");
}

TEST(Revoke, AnyAnswerCountsAndKeepLocalKeepsTheRecord) {
  FakeRegistration reg;
  // Any HTTP answer, even 404 or 500, counts as revoked, and the local folder is still removed.
  for (int status : {404, 500}) {
    reg.setRevokeReply(Reply{status, "nope"});
    DeviceHome dev;
    dev.writeRecord("dev-1", "tok");
    auto r = dev.run({"revoke"}, {{"ONBOARD_API_URL", reg.url()}});
    EXPECT_EQ(r.status, 0) << status << r.err;
    EXPECT_FALSE(dev.dir().exists(".korvane")) << status;
  }
  DeviceHome dev;
  dev.writeRecord("dev-1", "tok");
  auto before = dev.snapshot();
  // --keep-local skips both the removal and its output line, so the snapshot stays equal.
  auto r = dev.run({"revoke", "--keep-local"}, {{"ONBOARD_API_URL", reg.url()}});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Revoking device: dev-1...\nServer credentials revoked\nDevice revoked successfully.\n");
  EXPECT_EQ(dev.snapshot(), before);
}

TEST(Revoke, LocalPathThatIsALinkLosesOnlyTheLink) {
  FakeRegistration reg;
  DeviceHome dev;
  dev.writeRecord("dev-1", "tok");  // in HOME/.korvane
  const std::string link = dev.dir().file("storage-link");
  // storage-link points at the real HOME/.korvane folder. Revoking through it reads the record
  // there but removes only the link itself.
  ASSERT_EQ(::symlink(dev.localPath().c_str(), link.c_str()), 0);
  auto r = dev.run({"revoke", "--local-path", link}, {{"ONBOARD_API_URL", reg.url()}});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(dev.dir().exists("storage-link"));
  EXPECT_TRUE(dev.dir().exists(".korvane/device.json"));
}

TEST(Revoke, EmptyLocalPathRemovesNothing) {
  FakeRegistration reg;
  DeviceHome dev;
  dev.dir().write("work/device.json", R"({"device_uuid":"dev-1","token":"tok"})", 0600);
  // runKorvanectl is called directly to make work the working folder. With an empty --local-path,
  // the program reads work/device.json.
  auto r = testing::runKorvanectl(testing::BinaryRun{{"revoke", "--local-path", ""},
                                                     dev.env({{"ONBOARD_API_URL", reg.url()}}),
                                                     dev.dir().file("work"), ""});
  ASSERT_EQ(r.status, 0) << r.err;
  // The output still includes "Local data removed", while work/device.json must remain.
  EXPECT_EQ(r.out,
            "Revoking device: dev-1...\nServer credentials revoked\nLocal data removed\n"
            "Device revoked successfully.\n");
  EXPECT_TRUE(dev.dir().exists("work/device.json"));
}

TEST(Revoke, FailuresRemoveNothing) {
  const std::string down = test::unreachableURL();
  // Every row except the URL one points at an unreachable server, so the record and token checks
  // must fail before any request is made. "no record" has a storage folder with a config.yaml but
  // no device.json.
  struct Case {
    std::string name;
    std::function<void(DeviceHome&)> setup;
    std::string apiURL;
    std::string error;
    bool printed;
  } cases[] = {
      {"unparsable record", [](DeviceHome& d) { d.dir().write(".korvane/device.json", "nope", 0600); },
       down, "Error: failed to parse device file: *", false},
      {"no record", [](DeviceHome& d) { d.dir().write(".korvane/config.yaml", "apps: []\n"); }, down,
       "Error: device not onboarded", false},
      {"empty token", [](DeviceHome& d) { d.writeRecord("dev-1", ""); }, down,
       "Error: device not onboarded", false},
      {"unparsable URL", [](DeviceHome& d) { d.writeRecord("dev-1", "tok"); }, "localhost:1",
       "Error: parse \"localhost:1/api/v1/devices/dev-1\": missing protocol scheme", true},
      {"no answer", [](DeviceHome& d) { d.writeRecord("dev-1", "tok"); }, down,
       "Error: revoke request failed: Delete \"" + down + "/api/v1/devices/dev-1\": *", true},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    DeviceHome dev;
    c.setup(dev);
    auto before = dev.snapshot();
    auto r = dev.run({"revoke"}, {{"ONBOARD_API_URL", c.apiURL}});
    EXPECT_EQ(r.status, 1);
    e2e::expectErrorLine(r.err, c.error);
    EXPECT_EQ(r.out, c.printed ? "Revoking device: dev-1...\n" : "");
    // Even a request that never reaches a server must not remove the local folder.
    EXPECT_EQ(dev.snapshot(), before);
  }
}

}  // namespace
}  // namespace korvane
