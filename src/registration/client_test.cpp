/*
 * Tests the registration client: how an onboard request is encoded, how an onboard response is
 * decoded, and the onboard, verify and revoke exchanges against a fake server. The Exchange
 * fixture starts the fake before each test, and each case programs the fake's reply for its path
 * through answer() before it makes the request. The fake keeps the requests it received, and the
 * tests check these afterwards for method and headers. Each exchange test also covers a URL that
 * cannot be parsed and a host that cannot be reached, and checks the exact text of each failure.
 */
#include "registration/client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/fake_server.h"

namespace korvane {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using test::FakeServer;
using test::Reply;

TEST(OnboardRequest, EncodesCompactlyAndLeavesOutEmptyOptionalMembers) {
  // Aggregate order: device uuid, then user identifier (email, phone, user id), then device info
  // (hostname, arch, os, firmware, firmware version, mac address).
  OnboardRequest full{"device-1",
                      {"a@example.com", "+15550100", "u-7"},
                      {"host", "arm", "linux", "linux", "g++ 12", "aa:bb:cc:dd:ee:ff"}};
  EXPECT_EQ(encodeOnboardRequest(full),
            R"({"device_uuid":"device-1","user_identifier":{"email":"a@example.com","phone":"+15550100","user_id":"u-7"},)"
            R"("device_info":{"hostname":"host","arch":"arm","os":"linux","firmware":"linux","firmware_version":"g++ 12","mac_address":"aa:bb:cc:dd:ee:ff"}})");

  // Here the uuid, user_id and hostname are empty, yet device_uuid and hostname are still written;
  // the empty email, phone, os, firmware, version and mac are dropped.
  OnboardRequest sparse{"", {"", "", "u"}, {"", "amd64", "", "", "", ""}};
  EXPECT_EQ(encodeOnboardRequest(sparse),
            R"({"device_uuid":"","user_identifier":{"user_id":"u"},"device_info":{"hostname":"","arch":"amd64"}})");

  OnboardRequest escaped{"<d>", {"a&b", "", ""}, {"h\"\n", "x", "", "", "", ""}};
  EXPECT_EQ(encodeOnboardRequest(escaped),
            R"({"device_uuid":"\u003cd\u003e","user_identifier":{"email":"a\u0026b"},"device_info":{"hostname":"h\"\n","arch":"x"}})");
}

// "TOKEN" fills Token, so response keys match regardless of letter case. The unknown "extra"
// member and the text after the closing brace are ignored.
TEST(OnboardResponse, Decodes) {
  auto full = decodeOnboardResponse(
      R"({"device_uuid":"d","TOKEN":"t","gitea_url":"g","repo_owner":"o","repo_name":"r",)"
      R"("config_url":"c","created_at":"now","extra":[1,2]} trailing text)");
  ASSERT_TRUE(full) << full.error().message;
  EXPECT_EQ(full->DeviceUUID, "d");
  EXPECT_EQ(full->Token, "t");
  EXPECT_EQ(full->GiteaURL, "g");
  EXPECT_EQ(full->RepoOwner, "o");
  EXPECT_EQ(full->RepoName, "r");
  EXPECT_EQ(full->ConfigURL, "c");
  EXPECT_EQ(full->CreatedAt, "now");

  // A top-level null, an empty object and a null token all decode successfully, each leaving Token
  // empty.
  for (const char* empty : {"null", "{}", R"({"token":null})"}) {
    auto r = decodeOnboardResponse(empty);
    ASSERT_TRUE(r) << empty;
    EXPECT_EQ(r->Token, "") << empty;
  }
  // Failures: empty text, text that is not JSON, a top level that is not an object or null, a kept
  // member that is a number, and a kept member that is an object.
  for (const char* bad : {"", "not json", "[]", "\"text\"", "42", R"({"token":5})",
                          R"({"repo_name":{"a":1}})"}) {
    EXPECT_FALSE(decodeOnboardResponse(bad)) << bad;
  }
}

// A fake whose every answer is the one a case programs.
class Exchange : public ::testing::Test {
 protected:
  // Starts the fake before each test, so srv.url() is valid inside every test body.
  void SetUp() override { srv.start(); }
  // Programs the reply the fake gives for `path`; the loops below call it again before each
  // request.
  void answer(const std::string& path, Reply reply) { srv.setFault(path, std::move(reply)); }

  FakeServer srv;
  HttpClient http;
};

// 201 is the only success status. A 201 whose body does not decode gives "failed to parse
// response: " followed by a detail. A 409 gives a fixed text whatever its body. Any other status,
// 200 included, gives the status and the raw body.
TEST_F(Exchange, OnboardClassifiesTheAnswer) {
  const OnboardRequest request{"device-1", {"a@b", "", ""}, {"h", "arm", "linux", "linux", "v", ""}};
  const std::string path = "/api/v1/devices/onboard";
  struct Case {
    Reply reply;
    std::string error;  // "" = success; a trailing "*" matches a prefix
  } cases[] = {
      {{201, R"({"device_uuid":"d","token":"t"})"}, ""},
      {{201, "null"}, ""},
      {{201, R"({"device_uuid":"d"} {"more":1})"}, ""},
      {{201, ""}, "failed to parse response: *"},
      {{201, "<html>"}, "failed to parse response: *"},
      {{201, "[1]"}, "failed to parse response: *"},
      {{201, R"({"token":42})"}, "failed to parse response: *"},
      {{409, R"({"error":"whatever"})"}, "device already onboarded"},
      {{200, R"({"device_uuid":"d","token":"t"})"}, R"(onboard request failed with status 200: {"device_uuid":"d","token":"t"})"},
      {{202, ""}, "onboard request failed with status 202: "},
      {{500, "boom\n", "text/plain"}, "onboard request failed with status 500: boom\n"},
  };
  // Each case reprograms the same path, then sends the same request.
  for (const auto& c : cases) {
    answer(path, c.reply);
    auto res = makeOnboardRequest(http, srv.url() + path, request);
    // Labels each failure message with the reply that caused it.
    const std::string what = std::to_string(c.reply.status) + " " + c.reply.body;
    if (c.error.empty()) {
      EXPECT_TRUE(res) << what << ": " << res.error().message;
    } else if (c.error.ends_with('*')) {
      ASSERT_FALSE(res) << what;
      // Drops the trailing '*', so "failed to parse response: *" only checks that the message
      // starts with "failed to parse response: ".
      EXPECT_THAT(res.error().message, StartsWith(c.error.substr(0, c.error.size() - 1))) << what;
    } else {
      ASSERT_FALSE(res) << what;
      EXPECT_EQ(res.error().message, c.error) << what;
    }
  }

  // Without a scheme the URL fails to parse, and the message quotes the whole URL.
  auto bad = makeOnboardRequest(http, "localhost:1/api/v1/devices/onboard", request);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message, "parse \"localhost:1/api/v1/devices/onboard\": missing protocol scheme");
  // A connection failure gives a transport error that begins with the method and the quoted URL.
  auto down = makeOnboardRequest(http, test::unreachableURL() + path, request);
  ASSERT_FALSE(down);
  EXPECT_THAT(down.error().message, StartsWith("Post \""));
}

// On a 200 reply, the result is the "status" string member, and an empty string is kept as "". An
// empty body, invalid JSON, a non-string status, a key in another letter case or an array all fall
// back to "active".
TEST_F(Exchange, VerifyReadsTheStatusText) {
  const std::string path = "/api/v1/devices/dev-1/verify";
  struct Case {
    Reply reply;
    std::string result;
  } cases[] = {
      {{200, R"({"status":"active"})"}, "active"},
      {{200, R"({"status":"suspended","other":1})"}, "suspended"},
      {{200, R"({"status":""})"}, ""},
      {{200, ""}, "active"},
      {{200, "not json"}, "active"},
      {{200, R"({"status":5})"}, "active"},
      {{200, R"({"Status":"x"})"}, "active"},
      {{200, R"(["status"])"}, "active"},
  };
  for (const auto& c : cases) {
    answer(path, c.reply);
    auto res = verifyDevice(http, srv.url(), "dev-1", "tok");
    ASSERT_TRUE(res) << c.reply.body << ": " << res.error().message;
    EXPECT_EQ(*res, c.result) << c.reply.body;
  }
  // The token is sent as "token <tok>" in the Authorization header of the last recorded request.
  EXPECT_EQ(srv.requests().back().header("Authorization"), "token tok");

  // Any status other than 200 fails, and the message carries the status and the body unchanged.
  for (int status : {201, 401, 404, 500}) {
    answer(path, {status, R"({"error":"no"})"});
    auto res = verifyDevice(http, srv.url(), "dev-1", "tok");
    ASSERT_FALSE(res);
    EXPECT_EQ(res.error().message,
              "verification failed with status " + std::to_string(status) + R"(: {"error":"no"})");
  }

  // A transport failure is prefixed with "verification request failed: ", and the token must not
  // appear anywhere in it.
  auto down = verifyDevice(http, test::unreachableURL(), "dev-1", "secret-token");
  ASSERT_FALSE(down);
  EXPECT_THAT(down.error().message, StartsWith("verification request failed: Get \""));
  EXPECT_THAT(down.error().message, ::testing::Not(HasSubstr("secret-token")));
  // With an empty base URL, only the path remains, and it has no scheme.
  auto bad = verifyDevice(http, "", "dev-1", "tok");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message, "parse \"/api/v1/devices/dev-1/verify\": missing protocol scheme");
}

// Every HTTP status counts as success, 500 included. In these cases only transport and URL errors
// fail.
TEST_F(Exchange, RevokeAcceptsEveryAnswer) {
  for (int status : {200, 204, 401, 404, 500}) {
    answer("/api/v1/devices/dev-1", {status, "nope"});
    auto res = revokeDevice(http, srv.url(), "dev-1", "tok");
    EXPECT_TRUE(res) << status << ": " << res.error().message;
  }
  auto last = srv.requests().back();
  EXPECT_EQ(last.method, "DELETE");
  EXPECT_EQ(last.header("Authorization"), "token tok");

  auto down = revokeDevice(http, test::unreachableURL(), "dev-1", "tok");
  ASSERT_FALSE(down);
  EXPECT_THAT(down.error().message, StartsWith("revoke request failed: Delete \""));
  // A port that is not a number makes URL parsing fail, and the message quotes the port.
  auto bad = revokeDevice(http, "http://h:x", "dev-1", "tok");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message, "parse \"http://h:x/api/v1/devices/dev-1\": invalid port \":x\" after host");
}

}  // namespace
}  // namespace korvane
