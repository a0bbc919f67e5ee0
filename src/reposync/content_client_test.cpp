#include "reposync/content_client.h"

#include <gtest/gtest.h>

#include "testing/fake_gitea.h"
#include "testing/fake_server.h"

namespace korvane {
namespace {

TEST(ContentClientTest, EscapesEachSegmentKeepingSlashes) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"nginx/nginx.conf", "nginx/nginx.conf"},
      {"a b/c#d?e%f", "a%20b/c%23d%3Fe%25f"},
      {"x+y&z=1;w", "x%2By%26z%3D1%3Bw"},
      {"caf\xc3\xa9.md", "caf%C3%A9.md"},
      {"-._~AZaz09", "-._~AZaz09"},
      {"", ""},
  };
  for (const Case& tc : cases) EXPECT_EQ(escapePath(tc.in), tc.out) << tc.in;

  RepoCoordinates c{"https://git.example:3000", "own er", "re/po", "dev#1", "tok"};
  EXPECT_EQ(repoURL(c, "contents", "skills"),
            "https://git.example:3000/api/v1/repos/own%20er/re%2Fpo/contents/devices/dev%231/"
            "skills");
  EXPECT_EQ(repoURL(c, "raw", "configs/a b/c.yaml"),
            "https://git.example:3000/api/v1/repos/own%20er/re%2Fpo/raw/devices/dev%231/"
            "configs/a%20b/c.yaml");
  EXPECT_EQ(repoURL(c, "raw", ""),
            "https://git.example:3000/api/v1/repos/own%20er/re%2Fpo/raw/devices/dev%231");
}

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

  for (const char* bad : {R"({"name": "a", "type": "file"})", R"(["a"])", R"([[1]])",
                          R"([{"name": 5}])", R"([{"size": "12"}])", R"([{"type": true}])",
                          "[{", "", "null"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(parseListing(bad));
  }
}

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
    EXPECT_EQ(r.error().message.rfind(tc.message, 0), 0u) << r.error().message;
    EXPECT_EQ(r.error().message.find(token), std::string::npos);
  }

  auto badURL = makeGiteaRequest(http, "ftp://127.0.0.1/x", token);
  ASSERT_FALSE(badURL);
  EXPECT_EQ(badURL.error().message.find(token), std::string::npos);
}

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

  auto notFound = makeGiteaRequest(http, repoURL(repo, "raw", "configs/none.conf"), repo.token);
  ASSERT_FALSE(notFound);
  EXPECT_EQ(notFound.error().message.rfind("request failed with status 404: {", 0), 0u)
      << notFound.error().message;
}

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
