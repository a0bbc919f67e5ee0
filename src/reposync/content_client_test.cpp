/*
 * Tests the repository content client: path and URL escaping, listing parsing and HTTP fetching.
 * parseListing first tries the one-pass scanListing and falls back to parseListingDocument. The
 * agreement test checks two things for each text: that parseListing gives the same items or error
 * text as the document parser, and that the scanner takes exactly the texts marked as taken. The
 * request tests run makeGiteaRequest against a plain fake server and a fake Gitea. They check the
 * headers sent, that 200 is the only success, that the token never appears in error text, and that
 * a truncated body is refused.
 */
#include "reposync/content_client.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "testing/fake_gitea.h"
#include "testing/fake_server.h"

namespace korvane {
namespace {

// Only unreserved bytes stay as they are, and every other byte becomes %XX in upper-case hex.
// escapePath keeps "/", while repoURL escapes a "/" inside the owner, repository or device.
TEST(ContentClientTest, EscapesEachSegmentKeepingSlashes) {
  struct Case {
    const char* in;
    const char* out;
  };
  // "+", "&", "=" and ";" are escaped too, because only letters, digits and "-._~" are kept.
  const Case cases[] = {
      {"nginx/nginx.conf", "nginx/nginx.conf"},
      {"a b/c#d?e%f", "a%20b/c%23d%3Fe%25f"},
      {"x+y&z=1;w", "x%2By%26z%3D1%3Bw"},
      {"caf\xc3\xa9.md", "caf%C3%A9.md"},
      {"-._~AZaz09", "-._~AZaz09"},
      {"", ""},
  };
  for (const Case& tc : cases) EXPECT_EQ(escapePath(tc.in), tc.out) << tc.in;

  // Worked example: "own er" becomes own%20er, "re/po" becomes re%2Fpo and "dev#1" becomes
  // dev%231, each escaped as a single segment.
  RepoCoordinates c{"https://git.example:3000", "own er", "re/po", "dev#1", "tok"};
  EXPECT_EQ(repoURL(c, "contents", "skills"),
            "https://git.example:3000/api/v1/repos/own%20er/re%2Fpo/contents/devices/dev%231/"
            "skills");
  EXPECT_EQ(repoURL(c, "raw", "configs/a b/c.yaml"),
            "https://git.example:3000/api/v1/repos/own%20er/re%2Fpo/raw/devices/dev%231/"
            "configs/a%20b/c.yaml");
  // An empty rest adds no trailing "/" after the device.
  EXPECT_EQ(repoURL(c, "raw", ""),
            "https://git.example:3000/api/v1/repos/own%20er/re%2Fpo/raw/devices/dev%231");
}

// "NAME" is matched regardless of case because the document parser handles this listing. A null
// size reads as 0, a null entry gives an empty item, and sha and _links are ignored.
TEST(ContentClientTest, ParsesListings) {
  auto ok = parseListing(
      R"([{"name": "a", "type": "file", "path": "x/a", "size": 12, "sha": "ff", "_links": {}},
          {"NAME": "b", "type": "dir", "size": null}, null])");
  ASSERT_TRUE(ok) << ok.error().message;
  ASSERT_EQ(ok->size(), 3u);
  EXPECT_EQ((*ok)[0].Name, "a");
  EXPECT_EQ((*ok)[0].Type, "file");
  EXPECT_EQ((*ok)[0].Path, "x/a");
  EXPECT_EQ((*ok)[0].Size, 12);
  EXPECT_EQ((*ok)[1].Name, "b");
  EXPECT_EQ((*ok)[1].Size, 0);
  EXPECT_EQ((*ok)[2].Name, "");

  auto empty = parseListing("[]");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());

  // Failures: a top-level object, a string entry, a nested array entry, wrong-typed name, size and
  // type, truncated text, empty text and a top-level null.
  for (const char* bad : {R"({"name": "a", "type": "file"})", R"(["a"])", R"([[1]])",
                          R"([{"name": 5}])", R"([{"size": "12"}])", R"([{"type": true}])",
                          "[{", "", "null"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(parseListing(bad));
  }
}

// A listing as the server shapes it: every member it sends, nested links, nulls, escapes.
TEST(ContentClientTest, ScansAServerListingInOnePass) {
  // Mixes what a server sends: escaped slashes, nested _links and arrays, null members, a
  // surrogate pair, a repeated "name" key, CRLF white space and a size of INT64_MAX.
  const std::string listing =
      R"([{"name":"a\u0026b.conf","path":"configs/app/a\u0026b.conf","sha":"3f2c","last_commit_sha":"3f2c",)"
      R"("type":"file","size":1024,"encoding":null,"content":null,"target":null,)"
      R"("url":"http:\/\/h\/api\/v1\/repos\/o\/r\/contents\/configs\/app\/a%26b.conf?ref=main",)"
      R"("download_url":"http://h/o/r/raw/branch/main/configs/app/a%26b.conf","submodule_git_url":null,)"
      R"("_links":{"self":"x","git":"y","html":"z"},"weights":[1.5e3,-0,0.25,true,false,[],{},[[{}]]]},)"
      "\n {\"name\" : \"caf\xc3\xa9 \\ud83d\\ude00\\t\\\"q\\\"\", \"type\" : \"dir\", \"size\" : 0,"
      " \"path\" : \"configs/app/sub\", \"name\" : \"caf\xc3\xa9 \\ud83d\\ude00\\t\\\"q\\\"\"},\r\n"
      R"( null, {}, {"name":"last","size":9223372036854775807,"type":"symlink"} ] )";
  // The null entry and the {} entry both give a default item; the last entry has no path, so its
  // Path is "".
  const std::vector<GiteaFileItem> want = {
      {"a&b.conf", "file", "configs/app/a&b.conf", 1024},
      {"caf\xc3\xa9 \xf0\x9f\x98\x80\t\"q\"", "dir", "configs/app/sub", 0},
      {},
      {},
      {"last", "symlink", "", INT64_MAX},
  };
  // The scanner must take this listing whole, because every kept key is in lower case and
  // well-formed, and it must agree item for item with the reference.
  auto scanned = scanListing(listing);
  ASSERT_TRUE(scanned.has_value());
  EXPECT_EQ(*scanned, want);
  auto reference = parseListingDocument(listing);
  ASSERT_TRUE(reference) << reference.error().message;
  EXPECT_EQ(*reference, want);
}

// The one-pass scanner must take a text only when the document parser would read it the same
// way; everything else goes to the document parser, so the answer (items or error text) is the
// same either way. `taken`: whether the scanner is expected to read it itself.
TEST(ContentClientTest, ScannerAgreesWithTheDocumentParser) {
  // `taken` follows the scanner's own limits. Numbers pass only when the first significant digit's
  // place plus the exponent is below 308. For 0.001e310, -3 + 310 = 307, so it is taken; for
  // 0.01e310, -2 + 310 = 308, and for 1000e305, 3 + 305 = 308, so neither is taken. A size must be
  // an integer in the int64 range, so -9223372036854775808 is taken but 9223372036854775808 is
  // not. Two thousand nested brackets are taken inside a member value, which skipValue tracks on
  // its stack, but not as a listing entry.
  const struct {
    std::string text;
    bool taken;
  } cases[] = {
      // Key case and repeated keys.
      {R"([{"NAME":"a","name":"b"}])", false},
      {R"([{"Name":"a","nAME":"b"}])", false},
      {R"([{"n\u0061me":"a","size":1}])", true},
      {R"([{"name":"a","name":null,"size":3,"size":null}])", true},
      {R"([{"name":null,"name":"b"}])", true},
      {R"([{"name":5,"name":"b"}])", false},
      {R"([{"names":"x","nam":"y","siz":1}])", true},
      // Kept members of the wrong type, entries of the wrong kind.
      {R"([{"size":1.0}])", false},
      {R"([{"size":1e2}])", false},
      {R"([{"size":9223372036854775808}])", false},
      {R"([{"size":-9223372036854775808}])", true},
      {R"([{"size":-9223372036854775809}])", false},
      {R"([{"size":-0}])", true},
      {R"([{"type":{}}])", false},
      {R"([{"path":["a"]}])", false},
      {R"([true])", false},
      {R"({"name":"a"})", false},
      {R"("[]")", false},
      // Numbers anywhere must be what the document parser takes: finite doubles only.
      {R"([{"x":1e307}])", true},
      {R"([{"x":9.99e307}])", true},
      {R"([{"x":1e308}])", false},  // finite, but left to the document parser
      {R"([{"x":1e309}])", false},
      {R"([{"x":0.01e310}])", false},
      {R"([{"x":0.001e310}])", true},
      {R"([{"x":1000e305}])", false},
      {R"([{"x":0.00e99999}])", true},
      {R"([{"x":-12.5e-99999999999999999999}])", true},
      {R"([{"x":1e-400}])", true},
      {R"([{"x":-1e400}])", false},
      {"[{\"x\":1" + std::string(400, '0') + "}]", false},
      {"[{\"x\":1" + std::string(30, '0') + "}]", true},
      {R"([{"x":01}])", false},
      {R"([{"x":1.}])", false},
      {R"([{"x":.5}])", false},
      {R"([{"x":+1}])", false},
      {R"([{"x":-}])", false},
      {R"([{"x":1e+}])", false},
      {R"([{"x":2E-3}])", true},
      // Strings: escapes, surrogates, control characters, UTF-8 well-formedness.
      {R"([{"name":"\ud800"}])", false},
      {R"([{"name":"\udc00"}])", false},
      {R"([{"name":"\ud800\u0041"}])", false},
      {R"([{"name":"\uD83D\uDE00\u00e9\u0000"}])", true},
      {R"([{"name":"\x"}])", false},
      {R"([{"name":"\u12"}])", false},
      {"[{\"name\":\"a\tb\"}]", false},
      {"[{\"name\":\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\xf4\x8f\xbf\xbf\"}]", true},
      {"[{\"x\":\"\xc0\x80\"}]", false},
      {"[{\"x\":\"\xe0\x80\x80\"}]", false},
      {"[{\"x\":\"\xed\xa0\x80\"}]", false},
      {"[{\"x\":\"\xf4\x90\x80\x80\"}]", false},
      {"[{\"x\":\"\xf0\x9f\x98\"}]", false},
      {"[{\"x\":\"\xff\"}]", false},
      {"[{\"name\":\"\xe2\x82", false},
      // Structure, white space, what may follow the array.
      {"", false},
      {" \t\r\n[ ] \n", true},
      {"\xef\xbb\xbf[]", false},
      {std::string("[]\0", 3), false},
      {"[] x", false},
      {"[][]", false},
      {"[,]", false},
      {"[{},]", false},
      {R"([{"x":1,}])", false},
      {R"([{"x" 1}])", false},
      {R"([{1:2}])", false},
      {R"([{"x":[1,{"y":[true,false,null]},[]],"z":{"w":{}}}])", true},
      {R"([{"x":[1,]}])", false},
      {R"([{"x":{"y":1]}])", false},
      {R"([{"x":[}])", false},
      {R"([{"x":nul}])", false},
      {R"([{"x":truex}])", false},
      {R"([nullnull])", false},
      {"[" + std::string(2000, '[') + std::string(2000, ']') + "]", false},
      {"[{\"x\":" + std::string(2000, '[') + std::string(2000, ']') + "}]", true},
  };
  // Each text goes through both paths; then the scanner's own acceptance is checked against
  // `taken`.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.size() > 80 ? c.text.substr(0, 80) + "..." : c.text);
    auto viaScanner = parseListing(c.text);
    auto reference = parseListingDocument(c.text);
    // Success must match; then either the items or the error messages must be equal.
    ASSERT_EQ(viaScanner.has_value(), reference.has_value());
    if (reference) {
      EXPECT_EQ(*viaScanner, *reference);
    } else {
      EXPECT_EQ(viaScanner.error().message, reference.error().message);
    }
    EXPECT_EQ(scanListing(c.text).has_value(), c.taken);
  }
}

// A 200 body is returned whole, including an embedded NUL, and so is an empty 200 body. 201, 204
// and 404 fail, and the token appears in no error, including for an unsupported scheme.
TEST(ContentClientTest, RequestSendsTheTokenAndTakesOnly200) {
  test::FakeServer server;
  server.on("GET", "/ok", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(std::string("a\0b", 3), "application/octet-stream");
  });
  server.on("GET", "/empty", [](const httplib::Request&, httplib::Response& res) {
    res.status = 200;
  });
  server.on("GET", "/created", [](const httplib::Request&, httplib::Response& res) {
    res.status = 201;
    res.set_content("made", "text/plain");
  });
  server.on("GET", "/nothing", [](const httplib::Request&, httplib::Response& res) {
    res.status = 204;
  });
  server.start();
  HttpClient http;
  const std::string token = "s3cr3t-t0ken";

  auto ok = makeGiteaRequest(http, server.url() + "/ok", token);
  ASSERT_TRUE(ok) << ok.error().message;
  EXPECT_EQ(*ok, std::string("a\0b", 3));
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].header("Authorization"), "token " + token);
  EXPECT_EQ(requests[0].header("Accept"), "application/json");

  auto empty = makeGiteaRequest(http, server.url() + "/empty", token);
  ASSERT_TRUE(empty) << empty.error().message;
  EXPECT_EQ(*empty, "");

  struct Case {
    const char* path;
    const char* message;
  };
  const Case failures[] = {
      {"/created", "request failed with status 201: made"},
      {"/nothing", "request failed with status 204: "},
      {"/missing", "request failed with status 404: "},
  };
  for (const Case& tc : failures) {
    auto r = makeGiteaRequest(http, server.url() + tc.path, token);
    ASSERT_FALSE(r) << tc.path;
    // rfind(message, 0) == 0 is a prefix test, because the fake's 404 body may follow the expected
    // text.
    EXPECT_EQ(r.error().message.rfind(tc.message, 0), 0u) << r.error().message;
    EXPECT_EQ(r.error().message.find(token), std::string::npos);
  }

  auto badURL = makeGiteaRequest(http, "ftp://127.0.0.1/x", token);
  ASSERT_FALSE(badURL);
  EXPECT_EQ(badURL.error().message.find(token), std::string::npos);
}

// The file named "we" is a decoy: if "#" or "?" were not escaped, the request path would end at
// "configs/we" and would fetch "wrong".
TEST(ContentClientTest, NamesWithSpecialCharactersReachTheirFile) {
  test::FakeGitea gitea;
  gitea.tree().addFile("devices/d1/configs/we#ird ?name%.conf", "right");
  gitea.tree().addFile("devices/d1/configs/we", "wrong");
  HttpClient http;
  RepoCoordinates repo{gitea.url(), gitea.owner(), gitea.repo(), "d1", gitea.token()};

  auto body = makeGiteaRequest(http, repoURL(repo, "raw", "configs/we#ird ?name%.conf"),
                               repo.token);
  ASSERT_TRUE(body) << body.error().message;
  EXPECT_EQ(*body, "right");

  // A missing file gives the status text followed by the fake Gitea's body, which begins with "{".
  auto notFound = makeGiteaRequest(http, repoURL(repo, "raw", "configs/none.conf"), repo.token);
  ASSERT_FALSE(notFound);
  EXPECT_EQ(notFound.error().message.rfind("request failed with status 404: {", 0), 0u)
      << notFound.error().message;
}

// The fake stalls partway through the body and the client times out after 300 ms, so the partial
// body must come back as an error, never as content. The stall is released only after the call
// returns.
TEST(ContentClientTest, ABodyCutShortIsNotHandedOn) {
  test::FakeServer server;
  server.on("GET", "/slow", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(std::string(4096, 'x'), "text/plain");
  });
  server.start();
  server.setStall(test::Stall::InBody);
  HttpClient http(std::chrono::milliseconds(300));
  auto r = makeGiteaRequest(http, server.url() + "/slow", "t");
  server.releaseStalls();
  EXPECT_FALSE(r);
}

}  // namespace
}  // namespace korvane
