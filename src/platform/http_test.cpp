/*
 * Tests of HttpClient and checkURL against a local FakeServer, whose handlers, canned replies and
 * stalls are set before each exchange. Each test sends through an HttpClient and then checks the
 * returned response or error, and often also what the server recorded through requests(). Between
 * them they cover methods and bodies, connection reuse, gzip, the redirect rules, the stripping of
 * credentials, the time limit, the body size limit, certificate checks, transport errors, and
 * checkURL's exact messages.
 */
#include "platform/http.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "testing/emulator.h"
#include "testing/fake_server.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"
#include "testing/tls.h"

namespace korvane {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using test::FakeServer;
using test::Reply;
using test::ScopedEnv;

// The client's trust comes from these two in the tests' environment: start from neither.
struct NoCertEnv {
  // perform() reads both variables on every exchange and sets CAINFO or CAPATH only when the value
  // is non-empty, so clearing them leaves libcurl's default trust in place.
  ScopedEnv file{"SSL_CERT_FILE", std::nullopt};
  ScopedEnv dir{"SSL_CERT_DIR", std::nullopt};
};

// The answer echoes the method and the body, so a test can see which method and body reached the
// final hop. An empty body gives "GET " with a trailing space.
void echo(const httplib::Request& req, httplib::Response& res) {
  res.set_content(req.method + " " + req.body, "text/plain");
}

// The reply has an empty body and only a Location header. That location may be relative: the
// client takes the absolute target from CURLINFO_REDIRECT_URL.
void redirectTo(FakeServer& srv, const std::string& path, int status, const std::string& location) {
  srv.setFault(path, Reply{status, "", "text/plain", {{"Location", location}}});
}

TEST(HttpClient, SendsMethodHeadersAndBodyOnOneConnection) {
  FakeServer srv;
  srv.on("GET", "/echo", echo);
  srv.on("POST", "/echo", echo);
  srv.on("DELETE", "/echo", echo);
  srv.start();
  // One client serves all three exchanges. Its Impl keeps a single easy handle, which is what
  // connectionCount() == 1 checks below.
  HttpClient http;

  auto get = http.send({"GET", srv.url() + "/echo", {{"Authorization", "token abc"}}, ""});
  ASSERT_TRUE(get) << get.error().message;
  EXPECT_EQ(get->status, 200);
  EXPECT_EQ(get->body, "GET ");
  EXPECT_FALSE(get->bodyError);

  auto post = http.send({"POST", srv.url() + "/echo", {{"Content-Type", "application/json"}}, R"({"a":1})"});
  ASSERT_TRUE(post) << post.error().message;
  EXPECT_EQ(post->body, R"(POST {"a":1})");

  // DELETE with an empty body goes out through CURLOPT_CUSTOMREQUEST alone. The POST options are
  // set only for a non-empty body or for POST/PUT.
  auto del = http.send({"DELETE", srv.url() + "/echo", {}, ""});
  ASSERT_TRUE(del) << del.error().message;
  EXPECT_EQ(del->body, "DELETE ");

  auto reqs = srv.requests();
  ASSERT_EQ(reqs.size(), 3u);
  EXPECT_EQ(reqs[0].header("Authorization"), "token abc");
  EXPECT_THAT(reqs[0].header("User-Agent"), ::testing::StartsWith("korvanectl/"));
  EXPECT_THAT(reqs[0].header("Accept-Encoding"), HasSubstr("gzip"));
  // perform() appends "Expect:" with no value, which keeps libcurl from adding "Expect:
  // 100-continue" to a POST.
  EXPECT_FALSE(reqs[1].hasHeader("Expect"));
  EXPECT_EQ(reqs[1].header("Content-Type"), "application/json");
  EXPECT_EQ(reqs[1].body, R"({"a":1})");
  // perform() calls easy_reset and builds the header list from the current request alone, so the
  // first request's Authorization does not reach the third.
  EXPECT_FALSE(reqs[2].hasHeader("Authorization"));  // nothing carried over between requests
  EXPECT_EQ(reqs[2].body, "");
  EXPECT_EQ(srv.connectionCount(), 1u);
}

// send() fails only when the transfer itself fails (code != CURLE_OK). Any status that arrived,
// 404 included, comes back as an HttpResponse.
TEST(HttpClient, ErrorStatusesAreAnswersNotErrors) {
  FakeServer srv;
  srv.setFault("/gone", Reply{404, R"({"message":"nope"})"});
  srv.start();
  HttpClient http;
  auto res = http.send({"GET", srv.url() + "/gone", {}, ""});
  ASSERT_TRUE(res) << res.error().message;
  EXPECT_EQ(res->status, 404);
  EXPECT_EQ(res->body, R"({"message":"nope"})");
}

// CURLOPT_ACCEPT_ENCODING set to "" makes libcurl offer the encodings it supports and decode the
// answer before onData sees it.
TEST(HttpClient, DecodesGzipAnswers) {
  FakeServer srv;
  const std::string text = "apps:\n  - name: x\n";
  srv.on("GET", "/z", [&](const httplib::Request&, httplib::Response& res) {
    res.set_header("Content-Encoding", "gzip");
    res.set_content(test::gzipStored(text), "application/octet-stream");
  });
  srv.start();
  HttpClient http;
  auto res = http.send({"GET", srv.url() + "/z", {}, ""});
  ASSERT_TRUE(res) << res.error().message;
  EXPECT_EQ(res->body, text);
}

TEST(HttpClient, FollowsRedirectsTheWayBrowsersDo) {
  FakeServer srv;
  srv.on("GET", "/final", echo);
  srv.on("POST", "/final", echo);
  srv.start();
  redirectTo(srv, "/a", 301, "/b");                    // relative Location
  redirectTo(srv, "/b", 302, srv.url() + "/final");   // absolute Location
  redirectTo(srv, "/see-other", 303, "/final");
  redirectTo(srv, "/temporary", 307, "/final");
  HttpClient http;

  // This takes three hops: /a (301) to /b (302) to /final. The method stays GET because 301/302
  // switch only a POST to GET, and the origin never changes, so Authorization survives.
  auto chain = http.send({"GET", srv.url() + "/a", {{"Authorization", "token t"}}, ""});
  ASSERT_TRUE(chain) << chain.error().message;
  EXPECT_EQ(chain->body, "GET ");
  auto last = srv.requests().back();
  EXPECT_EQ(last.path, "/final");
  EXPECT_EQ(last.header("Authorization"), "token t");  // same origin: credentials kept

  // A 303 after a POST becomes a GET: the body is cleared and Content-Type and Content-Length are
  // erased, so /final echoes "GET ".
  auto seeOther = http.send({"POST", srv.url() + "/see-other", {{"Content-Type", "application/json"}}, "{}"});
  ASSERT_TRUE(seeOther) << seeOther.error().message;
  EXPECT_EQ(seeOther->body, "GET ");
  EXPECT_FALSE(srv.requests().back().hasHeader("Content-Type"));

  // A 307 repeats the request unchanged, so both the method and the body arrive at /final.
  auto temporary = http.send({"POST", srv.url() + "/temporary", {}, "{}"});
  ASSERT_TRUE(temporary) << temporary.error().message;
  EXPECT_EQ(temporary->body, "POST {}");
}

TEST(HttpClient, NeverForwardsCredentialsToAnotherOrigin) {
  FakeServer other;
  other.on("GET", "/landing", echo);
  other.start();
  FakeServer srv;
  srv.start();
  // The two servers differ in port, so originOf() gives different strings. The client erases
  // Authorization and Cookie but keeps the other headers.
  redirectTo(srv, "/away", 302, other.url() + "/landing");
  // Same host name, other port: another origin all the same.
  HttpClient http;
  auto res = http.send({"GET", srv.url() + "/away",
                        {{"Authorization", "token secret-token"}, {"Cookie", "s=1"}, {"Accept", "application/json"}},
                        ""});
  ASSERT_TRUE(res) << res.error().message;
  EXPECT_EQ(res->status, 200);
  auto seen = other.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_FALSE(seen[0].hasHeader("Authorization"));
  EXPECT_FALSE(seen[0].hasHeader("Cookie"));
  EXPECT_EQ(seen[0].header("Accept"), "application/json");
}

TEST(HttpClient, RefusesRedirectLoopsAndOtherSchemes) {
  FakeServer srv;
  srv.start();
  // Trace: the counter runs from 0 to 10 with one hop each. On the hop where redirects == 10 the
  // answer is still a redirect, so send() fails after 11 requests. The error names the last hop's
  // absolute URL.
  redirectTo(srv, "/loop", 302, "/loop");
  // Both of these redirect targets pass checkURL but fail checkScheme, so nothing is requested
  // from them. The error text is built from the redacted URL and never from header values.
  redirectTo(srv, "/to-file", 302, "file:///etc/passwd");
  redirectTo(srv, "/to-ftp", 301, "ftp://127.0.0.1/x");
  HttpClient http;

  auto loop = http.send({"GET", srv.url() + "/loop", {{"Authorization", "token secret-token"}}, ""});
  ASSERT_FALSE(loop);
  EXPECT_EQ(loop.error().message, "Get \"" + srv.url() + "/loop\": stopped after 10 redirects");
  EXPECT_EQ(srv.requests().size(), 11u);

  for (const char* path : {"/to-file", "/to-ftp"}) {
    auto res = http.send({"GET", srv.url() + path, {{"Authorization", "token secret-token"}}, ""});
    ASSERT_FALSE(res) << path;
    EXPECT_THAT(res.error().message, HasSubstr("unsupported protocol scheme")) << path;
    EXPECT_THAT(res.error().message, Not(HasSubstr("secret-token")));
  }
  // Nor as the first URL.
  for (std::string scheme : {"file", "ftp", "gopher"}) {
    // checkURL accepts this URL, since a missing host is refused only for http and https.
    // checkScheme then rejects it before libcurl is loaded or asked.
    std::string url = scheme + ":///etc/passwd";
    auto res = http.send({"GET", url, {}, ""});
    ASSERT_FALSE(res) << url;
    EXPECT_EQ(res.error().message, "Get \"" + url + "\": unsupported protocol scheme \"" + scheme + "\"");
  }
}

TEST(HttpClient, TimeLimitCoversTheWholeExchange) {
  FakeServer srv;
  srv.on("GET", "/x", echo);
  srv.start();
  // The limit only has to let an answer's headers through on an open connection: a first
  // exchange loads libcurl and opens the connection that the stalled ones reuse. The stalls
  // never end, so the limit is what ends each exchange. Under an emulator everything, the
  // fake server included, runs several times slower: the limit grows with it.
  HttpClient http(std::chrono::milliseconds(1500 * test::emulatorTimeScale()));
  // This first exchange loads libcurl and opens the connection, so the stalled exchanges below are
  // limited only by the time limit.
  ASSERT_TRUE(http.send({"GET", srv.url() + "/x", {}, ""}));

  // Headers at once, then a body that never ends: the answer comes with a body error.
  srv.setStall(test::Stall::InBody);
  // The status line arrived (200, not a redirect) before the timeout, so send() returns the answer
  // with bodyError set instead of failing.
  auto stalled = http.send({"GET", srv.url() + "/x", {}, ""});
  ASSERT_TRUE(stalled) << stalled.error().message;
  EXPECT_EQ(stalled->status, 200);
  ASSERT_TRUE(stalled->bodyError);
  EXPECT_THAT(stalled->bodyError->message, HasSubstr("timed out"));

  srv.setStall(test::Stall::BeforeHeaders);
  // No status arrived (status 0), so the timeout is returned as an error that names the operation.
  auto silent = http.send({"GET", srv.url() + "/x", {{"Authorization", "token secret-token"}}, ""});
  ASSERT_FALSE(silent);
  EXPECT_THAT(silent.error().message, HasSubstr("Get \"" + srv.url() + "/x\": "));
  EXPECT_THAT(silent.error().message, HasSubstr("timed out"));
  EXPECT_THAT(silent.error().message, Not(HasSubstr("secret-token")));
  srv.setStall(test::Stall::None);
  srv.releaseStalls();
}

TEST(HttpClient, StopsAtTheBodySizeLimit) {
  FakeServer srv;
  // This is one byte over the limit: 64 MiB + 1.
  const size_t tooMuch = HttpClient::kMaxBodyBytes + 1;
  auto provide = [](size_t offset, size_t length, httplib::DataSink& sink) {
    std::string chunk(std::min<size_t>(length - offset, 1 << 20), 'x');
    return sink.write(chunk.data(), chunk.size());
  };
  // Here the length is announced, so libcurl may refuse the body through CURLOPT_MAXFILESIZE_LARGE
  // (CURLE_FILESIZE_EXCEEDED) or onData may refuse it. Both give the same reason text.
  srv.on("GET", "/announced", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(tooMuch, "application/octet-stream",
                             [&](size_t offset, size_t, httplib::DataSink& sink) {
                               return provide(offset, tooMuch, sink);
                             });
  });
  // A chunked body has no announced length, so onData's own check stops the transfer: it returns 0
  // once a chunk would push the body past kMaxBodyBytes.
  srv.on("GET", "/chunked", [&](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("application/octet-stream",
                                     [&, sent = size_t{0}](size_t, httplib::DataSink& sink) mutable {
                                       if (sent >= tooMuch) {
                                         sink.done();
                                         return true;
                                       }
                                       sent += 1 << 20;
                                       return provide(0, 1 << 20, sink);
                                     });
  });
  srv.start();
  HttpClient http;
  for (const char* path : {"/announced", "/chunked"}) {
    auto res = http.send({"GET", srv.url() + path, {}, ""});
    ASSERT_TRUE(res) << res.error().message;
    ASSERT_TRUE(res->bodyError) << path;
    EXPECT_THAT(res->bodyError->message, HasSubstr("answer body larger than")) << path;
    // onData refuses a whole chunk rather than append part of it, so the kept body never exceeds
    // the limit.
    EXPECT_LE(res->body.size(), HttpClient::kMaxBodyBytes);
  }
}

TEST(HttpClient, VerifiesCertificatesAndHonoursSslCertFileAndDir) {
  NoCertEnv env;
  FakeServer srv(FakeServer::Scheme::Https);
  srv.on("GET", "/x", echo);
  srv.start();
  test::TempDir dir;
  dir.write("ca.pem", test::testTls().caCertPem);
  dir.write("certs/" + test::testTls().caHashName, test::testTls().caCertPem);
  dir.write("other-ca.pem", test::makeTlsMaterial().caCertPem);

  {
    // With neither variable set, the exchange must fail, and libcurl's reason mentions the
    // certificate.
    HttpClient http;
    auto res = http.send({"GET", srv.url() + "/x", {}, ""});
    ASSERT_FALSE(res);
    EXPECT_THAT(res.error().message, HasSubstr("certificate"));
  }
  {
    // This CA does not sign the server's certificate, so verification fails.
    ScopedEnv file("SSL_CERT_FILE", dir.file("other-ca.pem"));
    HttpClient http;
    EXPECT_FALSE(http.send({"GET", srv.url() + "/x", {}, ""}));
  }
  {
    ScopedEnv file("SSL_CERT_FILE", dir.file("ca.pem"));
    HttpClient http;
    auto res = http.send({"GET", srv.url() + "/x", {}, ""});
    ASSERT_TRUE(res) << res.error().message;
    EXPECT_EQ(res->body, "GET ");
  }
  {
    // CAPATH finds a CA through a file named by its subject hash, which is why the certificate is
    // written under caHashName.
    ScopedEnv certDir("SSL_CERT_DIR", dir.file("certs"));
    HttpClient http;
    auto res = http.send({"GET", srv.url() + "/x", {}, ""});
    ASSERT_TRUE(res) << res.error().message;
  }
  // The certificate names 127.0.0.1 and localhost only.
  {
    ScopedEnv file("SSL_CERT_FILE", dir.file("ca.pem"));
    HttpClient http;
    // The CA is trusted here, yet CURLOPT_SSL_VERIFYHOST 2 still refuses a host that the
    // certificate does not name.
    auto res = http.send({"GET", "https://127.0.0.2:" + std::to_string(srv.port()) + "/x", {}, ""});
    EXPECT_FALSE(res);
  }
}

TEST(HttpClient, TransportErrorsNameTheOperation) {
  // A port nobody listens on: bind one, then let it go.
  int port;
  {
    FakeServer srv;
    srv.start();
    port = srv.port();
  }
  HttpClient http;
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/api";
  // The connection is refused before any status arrives, so send() returns an error. operationName
  // turns "POST" into "Post" for the message.
  auto res = http.send({"POST", url, {{"Authorization", "token secret-token"}}, "{}"});
  ASSERT_FALSE(res);
  EXPECT_THAT(res.error().message, HasSubstr("Post \"" + url + "\": "));
  EXPECT_THAT(res.error().message, Not(HasSubstr("secret-token")));
}

TEST(CheckURL, AcceptsAbsoluteURLsAndExplainsTheRest) {
  for (const char* good : {"http://h", "https://h:443/a?b#c", "http://[::1]:8080/x",
                           "http://u:p@h/x", "HTTP://H/%41", "file:///etc" /* a scheme send() refuses */}) {
    EXPECT_TRUE(checkURL(good)) << good;
  }
  struct Case {
    const char* url;
    const char* message;
  } bad[] = {
      {"", "parse \"\": missing protocol scheme"},
      {"/api/v1/devices/onboard", "parse \"/api/v1/devices/onboard\": missing protocol scheme"},
      {"localhost:8080/x", "parse \"localhost:8080/x\": missing protocol scheme"},
      {"http://", "parse \"http://\": missing host"},
      {"http://h:port/x", "parse \"http://h:port/x\": invalid port \":port\" after host"},
      {"http://h:99999", "parse \"http://h:99999\": invalid port \":99999\" after host"},
      {"http://h/a b", "parse \"http://h/a b\": invalid character \" \" in URL"},
      {"http://h/%zz", "parse \"http://h/%zz\": invalid URL escape \"%zz\""},
      {"http://h\n/x", "parse \"http://h\n/x\": invalid control character in URL"},
      {"http://user:hunter2@h:bad/", "parse \"http://user:xxxxx@h:bad/\": invalid port \":bad\" after host"},
  };
  for (const auto& c : bad) {
    auto st = checkURL(c.url);
    ASSERT_FALSE(st) << c.url;
    EXPECT_EQ(st.error().message, c.message);
  }
}

}  // namespace
}  // namespace korvane
