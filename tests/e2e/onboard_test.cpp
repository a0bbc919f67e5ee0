// korvanectl onboard against the fake registration API: the request it sends, the record it
// writes, its output, and every refusal and failure leaving the device untouched.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "device/identity.h"
#include "registration/client.h"
#include "testing/fake_registration.h"
#include "testing/identifier_form.h"
#include "testing/tls.h"
#include "tests/e2e/device_home.h"

namespace korvane {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using ::testing::UnorderedElementsAre;
using e2e::DeviceHome;
using e2e::errorLine;
using test::FakeRegistration;
using test::Reply;

// Throws when the text is not JSON.
nlohmann::json readJson(const std::string& text) { return nlohmann::json::parse(text); }

// "2025-03-01T14:05:09" followed by "Z" or a "+hh:mm" / "-hh:mm" offset.
bool isTimeStamp(std::string_view t) {
  // 'd' in `form` matches any digit, and every other character must match exactly. Lengths must be
  // equal.
  auto fits = [](std::string_view text, std::string_view form) {
    if (text.size() != form.size()) return false;
    for (size_t i = 0; i < form.size(); ++i)
      if (form[i] == 'd' ? !std::isdigit(static_cast<unsigned char>(text[i])) : text[i] != form[i])
        return false;
    return true;
  };
  // At least 20 characters: 19 for the date and time, plus at least "Z".
  if (t.size() < 20 || !fits(t.substr(0, 19), "dddd-dd-ddTdd:dd:dd")) return false;
  std::string_view zone = t.substr(19);
  // For example, "2025-03-01T14:05:09+02:00" leaves the zone "+02:00", which fits. Fractional
  // seconds make the text fail.
  return zone == "Z" || fits(zone, "+dd:dd") || fits(zone, "-dd:dd");
}

TEST(Onboard, RegistersTheDeviceAndWritesTheRecord) {
  FakeRegistration reg({.giteaURL = "http://gitea.test:3000", .owner = "acme", .repo = "fleet",
                        .token = "tok-123", .scheme = test::FakeServer::Scheme::Http});
  DeviceHome dev;
  auto r = dev.run({"onboard", "-e", "a@example.com", "--phone", "+15550100", "-d", "dev-1",
                    "--api-url", reg.url()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // The config URL is built as gitea_url/owner/repo/src/branch/main/devices/<device id>.
  EXPECT_EQ(r.out,
            "Onboarding device: dev-1\n"
            "Contacting onboard API...\n"
            "\n"
            "Device onboarded successfully!\n"
            "  Device ID:  dev-1\n"
            "  Config URL: http://gitea.test:3000/acme/fleet/src/branch/main/devices/dev-1\n"
            "  Local Path: " + dev.localPath() + "\n");

  // The request, byte for byte.
  auto reqs = reg.server().requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].method, "POST");
  EXPECT_EQ(reqs[0].target, "/api/v1/devices/onboard");
  EXPECT_EQ(reqs[0].header("Content-Type"), "application/json");
  EXPECT_EQ(reqs[0].header("Accept"), "application/json");
  // The exact header set is checked, so an extra header, an Authorization header for example,
  // would fail the test.
  EXPECT_THAT(reqs[0].headerNames(),
              UnorderedElementsAre("accept", "accept-encoding", "content-length", "content-type",
                                   "host", "user-agent"));
  // Collected in the test process to build the expected body; it matches what the program sent
  // because both run on the same host.
  DeviceInfo info = collectDeviceInfo();
  EXPECT_EQ(info.OS, "linux");
  EXPECT_EQ(info.Firmware, "linux");
  EXPECT_FALSE(info.FirmwareVersion.empty());
  std::string expectedInfo = R"("device_info":{"hostname":")" + info.Hostname + R"(","arch":")" +
                             info.Arch + R"(","os":"linux","firmware":"linux","firmware_version":")" +
                             info.FirmwareVersion + "\"";
  // "mac_address" is present only when a MAC address was found.
  if (!info.MacAddress.empty()) expectedInfo += R"(,"mac_address":")" + info.MacAddress + "\"";
  // The body is compared as a string, so key order and spacing matter.
  EXPECT_EQ(reqs[0].body, R"({"device_uuid":"dev-1","user_identifier":{"email":"a@example.com","phone":"+15550100"},)" +
                              expectedInfo + "}}");

  // The record, from the answer.
  auto record = readJson(dev.dir().read(".korvane/device.json"));
  EXPECT_EQ(record["device_uuid"], "dev-1");
  EXPECT_EQ(record["token"], "tok-123");
  EXPECT_EQ(record["gitea_url"], "http://gitea.test:3000");
  EXPECT_EQ(record["repo_owner"], "acme");
  EXPECT_EQ(record["repo_name"], "fleet");
  EXPECT_TRUE(isTimeStamp(record["onboarded_at"].get<std::string>())) << record["onboarded_at"];
  EXPECT_FALSE(record.contains("last_sync"));
  EXPECT_EQ(record["user_identifier"], readJson(R"({"email":"a@example.com","phone":"+15550100"})"));
  struct stat st;
  ASSERT_EQ(::stat(dev.recordPath().c_str(), &st), 0);
  // The record is readable only by its owner, and the local folder is mode 0700.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(dev.localPath().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(Onboard, TakesTheRecordFromTheAnswer) {
  // Another identifier than the one sent, and no token at all: stored as given.
  FakeRegistration reg;
  // The answer names another device, has no token, and carries fields the record ignores.
  reg.setOnboardReply(Reply{201, R"({"device_uuid":"server-id","gitea_url":"https://g.example",)"
                                 R"("repo_owner":"o","repo_name":"r","config_url":"https://g.example/c",)"
                                 R"("unknown":{"x":1}})"});
  DeviceHome dev;
  auto r = dev.run({"onboard", "-u", "user-9", "--api-url", reg.url()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("\n  Device ID:  server-id\n  Config URL: https://g.example/c\n"));
  auto record = readJson(dev.dir().read(".korvane/device.json"));
  EXPECT_EQ(record["device_uuid"], "server-id");
  // A missing token is stored as an empty string.
  EXPECT_EQ(record["token"], "");
  EXPECT_EQ(record["user_identifier"], readJson(R"({"user_id":"user-9"})"));
  // A generated identifier was sent.
  auto sent = readJson(reg.server().requests()[0].body);
  // Without -d the program generates its own identifier and sends it.
  EXPECT_TRUE(test::isDeviceIdentifier(sent["device_uuid"].get<std::string>())) << sent["device_uuid"];

  // That record has no token, so a second onboarding needs no --force.
  reg.setOnboardReply(std::nullopt);
  auto again = dev.run({"onboard", "-e", "b@example.com", "-d", "dev-2", "--api-url", reg.url()});
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(readJson(dev.dir().read(".korvane/device.json"))["device_uuid"], "dev-2");
}

TEST(Onboard, ForceReplacesTheWholeRecord) {
  FakeRegistration reg({.giteaURL = "http://g", .owner = "o", .repo = "r", .token = "new-token",
                        .scheme = test::FakeServer::Scheme::Http});
  DeviceHome dev;
  dev.writeRecord("dev-1", "old-token");
  // A record with a token refuses onboarding without --force.
  auto refused = dev.run({"onboard", "-p", "1", "--api-url", reg.url()});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(errorLine(refused.err), "Error: device already onboarded. Use --force to re-onboard");

  auto r = dev.run({"onboard", "-p", "1", "-d", "dev-9", "--force", "--api-url", reg.url()});
  ASSERT_EQ(r.status, 0) << r.err;
  auto record = readJson(dev.dir().read(".korvane/device.json"));
  EXPECT_EQ(record["device_uuid"], "dev-9");
  EXPECT_EQ(record["token"], "new-token");
  // Forcing writes a new record rather than merging into the old one, so "last_sync" disappears.
  EXPECT_FALSE(record.contains("last_sync"));
  EXPECT_EQ(record["user_identifier"], readJson(R"({"phone":"1"})"));
}

TEST(Onboard, DryRunSendsAndWritesNothing) {
  FakeRegistration reg;
  DeviceHome dev;
  auto a = dev.run({"onboard", "--dry-run", "-e", "a@example.com", "--api-url", reg.url()});
  auto b = dev.run({"onboard", "--dry-run", "-e", "a@example.com", "--api-url", reg.url()});
  ASSERT_EQ(a.status, 0) << a.err;
  const std::string first = "[DRY RUN] Would onboard device: ";
  const std::string second = "\n[DRY RUN] User identifier: {Email:a@example.com Phone: UserID:}\n";
  // The output's fixed start and end are checked here; the text between them must be a generated
  // identifier.
  ASSERT_TRUE(a.out.starts_with(first) && a.out.ends_with(second)) << a.out;
  EXPECT_TRUE(test::isDeviceIdentifier(
      std::string_view(a.out).substr(first.size(), a.out.size() - first.size() - second.size())))
      << a.out;
  EXPECT_EQ(b.status, 0);
  // Each dry run generates a new identifier, so the two outputs differ.
  EXPECT_NE(a.out, b.out);  // a fresh identifier each time

  // No --api-url is given: a dry run never contacts the server.
  auto given = dev.run({"onboard", "--dry-run", "-d", "my id", "-p", "+1", "-u", "u"});
  EXPECT_EQ(given.out,
            "[DRY RUN] Would onboard device: my id\n"
            "[DRY RUN] User identifier: {Email: Phone:+1 UserID:u}\n");
  EXPECT_TRUE(reg.server().requests().empty());
  // Nothing at all was written to the device home.
  EXPECT_TRUE(dev.snapshot().empty());
}

TEST(Onboard, RefusalsAndFailuresChangeNothing) {
  FakeRegistration reg;
  const std::string unreachable = test::unreachableURL();
  struct Case {
    std::string name;
    std::function<void(DeviceHome&)> setup;
    std::vector<std::string> args;
    std::string error;      // the "Error: " line; a trailing "*" matches a prefix
    bool contacted = true;  // the two lines before the exchange were printed
  };
  const std::string api = reg.url();
  std::vector<Case> cases = {
      {"unparsable record", [](DeviceHome& d) { d.dir().write(".korvane/device.json", "{oops", 0600); },
       {"-e", "a@b", "--api-url", api}, "Error: failed to parse device file: *", false},
      {"onboarded", [](DeviceHome& d) { d.writeRecord("dev-1", "tok"); },
       {"-e", "a@b", "--api-url", api}, "Error: device already onboarded. Use --force to re-onboard", false},
      {"onboarded, dry run", [](DeviceHome& d) { d.writeRecord("dev-1", "tok"); },
       {"-e", "a@b", "--dry-run"}, "Error: device already onboarded. Use --force to re-onboard", false},
      {"no identifier", [](DeviceHome&) {}, {"-d", "dev-1", "--api-url", api},
       "Error: must provide at least one of --email, --phone, or --user-id", false},
      {"409", [&](DeviceHome&) { reg.setOnboardReply(Reply{409, R"({"error":"anything"})"}); },
       {"-e", "a@b", "--api-url", api}, "Error: onboarding failed: device already onboarded"},
      {"200", [&](DeviceHome&) { reg.setOnboardReply(Reply{200, R"({"token":"t"})"}); },
       {"-e", "a@b", "--api-url", api},
       R"(Error: onboarding failed: onboard request failed with status 200: {"token":"t"})"},
      {"500", [&](DeviceHome&) { reg.setOnboardReply(Reply{500, "down for maintenance", "text/plain"}); },
       {"-e", "a@b", "--api-url", api},
       "Error: onboarding failed: onboard request failed with status 500: down for maintenance"},
      {"201 not JSON", [&](DeviceHome&) { reg.setOnboardReply(Reply{201, "<html>"}); },
       {"-e", "a@b", "--api-url", api}, "Error: onboarding failed: failed to parse response: *"},
      {"201 wrong type", [&](DeviceHome&) { reg.setOnboardReply(Reply{201, R"({"token":7})"}); },
       {"-e", "a@b", "--api-url", api}, "Error: onboarding failed: failed to parse response: *"},
      {"unreachable", [](DeviceHome&) {}, {"-e", "a@b", "--api-url", unreachable},
       "Error: onboarding failed: Post \"" + unreachable + "/api/v1/devices/onboard\": *"},
      {"unparsable URL", [](DeviceHome&) {}, {"-e", "a@b", "--api-url", "localhost:8080"},
       "Error: onboarding failed: parse \"localhost:8080/api/v1/devices/onboard\": missing protocol scheme"},
      {"file URL", [](DeviceHome&) {}, {"-e", "a@b", "--api-url", "file:///etc"},
       "Error: onboarding failed: Post \"file:///etc/api/v1/devices/onboard\": unsupported protocol scheme \"file\""},
      {"redirect to file", [&](DeviceHome&) {
         // Replaces the route's answer with a redirect to a file URL.
         reg.server().setFault("/api/v1/devices/onboard", Reply{307, "", "text/plain", {{"Location", "file:///etc/passwd"}}});
       },
       {"-e", "a@b", "--api-url", api},
       "Error: onboarding failed: Post \"file:///etc/passwd\": unsupported protocol scheme \"file\""},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh device home for each case; the snapshots before and after the run must be equal.
    DeviceHome dev;
    c.setup(dev);
    auto before = dev.snapshot();
    std::vector<std::string> args = {"onboard"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = dev.run(args);
    EXPECT_EQ(r.status, 1);
    e2e::expectErrorLine(r.err, c.error);
    if (c.contacted) {
      EXPECT_THAT(r.out, ::testing::MatchesRegex("Onboarding device: .*\nContacting onboard API...\n"));
    } else {
      EXPECT_EQ(r.out, "");
    }
    EXPECT_EQ(dev.snapshot(), before);
    // Undoes whatever the case's setup changed on the shared fake.
    reg.setOnboardReply(std::nullopt);
    reg.server().clearFaults();
  }
}

TEST(Onboard, SaveFailureIsReportedAfterTheServerAccepted) {
  FakeRegistration reg;
  DeviceHome dev;
  // A folder occupies the temporary file's name, so the save fails. The server, however, has
  // already registered the device.
  dev.dir().write(".korvane/device.json.tmp/blocker", "");  // the temporary file cannot be made
  auto r = dev.run({"onboard", "-e", "a@b", "-d", "dev-1", "--api-url", reg.url()});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(errorLine(r.err), StartsWith("Error: failed to save config: "));
  EXPECT_TRUE(reg.tokenOf("dev-1"));
  EXPECT_FALSE(dev.dir().exists(".korvane/device.json"));
}

TEST(Onboard, EmptyLocalPathMeansTheDefaultFolder) {
  FakeRegistration reg;
  DeviceHome dev;
  const std::string storage = dev.dir().file("storage");
  // An empty --local-path falls back to the device home folder, which also holds the record.
  auto r = dev.run({"onboard", "--local-path", "", "-e", "a@b", "--api-url", reg.url()},
                   {{"KORVANE_DEVICE_HOME", storage}});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("  Local Path: " + storage + "\n"));
  EXPECT_TRUE(dev.dir().exists("storage/device.json"));
}

TEST(Onboard, ChoosesTheRegistrationAPI) {
  FakeRegistration fromGitea, fromEnv, fromFlag, other;
  struct Case {
    std::map<std::string, std::string> env;
    std::vector<std::string> flags;
    FakeRegistration* expected;
  } cases[] = {
      {{{"GITEA_URL", fromGitea.url()}}, {"--gitea-url", other.url()}, &fromGitea},
      {{{"GITEA_URL", fromGitea.url()}, {"ONBOARD_API_URL", fromEnv.url()}}, {}, &fromEnv},
      {{{"GITEA_URL", fromGitea.url()}, {"ONBOARD_API_URL", fromEnv.url()}},
       {"--api-url", fromFlag.url(), "-g", other.url()}, &fromFlag},
  };
  for (auto& c : cases) {
    DeviceHome dev;
    std::vector<std::string> args = {"onboard", "-e", "a@b"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    auto r = dev.run(args, c.env);
    ASSERT_EQ(r.status, 0) << r.err;
    for (FakeRegistration* reg : {&fromGitea, &fromEnv, &fromFlag, &other}) {
      EXPECT_EQ(reg->server().requests().size(), reg == c.expected ? 1u : 0u) << reg->url();
      // Cleared so that the next case counts only its own requests.
      reg->server().clearRequests();
    }
  }

  // A base ending in "/" is used as it stands.
  DeviceHome dev;
  auto r = dev.run({"onboard", "-e", "a@b", "--api-url", other.url() + "/"});
  EXPECT_EQ(r.status, 1);
  ASSERT_EQ(other.server().requests().size(), 1u);
  // The slash is doubled in the path, and the failed answer makes the command exit 1.
  EXPECT_EQ(other.server().requests()[0].target, "//api/v1/devices/onboard");
}

TEST(Onboard, VerifiesTheServerCertificate) {
  FakeRegistration reg({.giteaURL = "", .owner = "o", .repo = "r", .token = "t",
                        .scheme = test::FakeServer::Scheme::Https});
  DeviceHome dev;
  dev.dir().write("ca.pem", test::testTls().caCertPem);
  dev.dir().write("wrong-ca.pem", test::makeTlsMaterial().caCertPem);

  // With no CA file, or with the wrong one, the handshake fails: nothing is created and no request
  // reaches the server.
  for (std::string caFile : {"", "wrong-ca.pem"}) {
    std::map<std::string, std::string> env;
    if (!caFile.empty()) env["SSL_CERT_FILE"] = dev.dir().file(caFile);
    auto r = dev.run({"onboard", "-e", "a@b", "--api-url", reg.url()}, env);
    EXPECT_EQ(r.status, 1) << caFile;
    EXPECT_THAT(errorLine(r.err), StartsWith("Error: onboarding failed: Post \"" + reg.url()));
    EXPECT_FALSE(dev.dir().exists(".korvane"));
  }
  EXPECT_TRUE(reg.server().requests().empty());

  // Trusting the test CA makes the same command succeed.
  auto r = dev.run({"onboard", "-e", "a@b", "--api-url", reg.url()},
                   {{"SSL_CERT_FILE", dev.dir().file("ca.pem")}});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(dev.dir().exists(".korvane/device.json"));
}

}  // namespace
}  // namespace korvane
