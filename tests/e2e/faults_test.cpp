// The program against servers and disks that misbehave. Every fault must end in the command's
// own error or warning, and no file that the program replaces may be left half-written: the
// target holds its old content, whole, or its new content, whole.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <dirent.h>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>

#include "platform/http.h"
#include "reliability_fixture.h"
#include "reposync/content_client.h"
#include "reposync/skills.h"
#include "reposync/sync_state.h"
#include "appconfig/state_store.h"
#include "platform/json.h"
#include "testing/emulator.h"
#include "testing/fake_server.h"
#include "testing/raw_server.h"
#include "testing/run_binary.h"
#include "testing/syscall_faults.h"
#include "testing/temp_dir.h"
#include "testing/tls.h"

namespace korvane {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// The route the onboarding fakes answer. The program posts to its API base followed by this path.
const std::string kOnboardPath = "/api/v1/devices/onboard";

// A record that holds a token, so onboarding needs --force and must leave it alone on failure.
const std::string kOldRecord =
    "{\n  \"device_uuid\": \"old-device\",\n  \"token\": \"old-token-value\",\n"
    "  \"gitea_url\": \"http://127.0.0.1:1\",\n  \"repo_owner\": \"korvane\",\n"
    "  \"repo_name\": \"devices\",\n  \"onboarded_at\": \"2025-03-01T14:05:09Z\",\n"
    "  \"user_identifier\": {}\n}";

// Returns the names of the entries in `dir`, without "." and "..". It is empty when the directory
// cannot be opened. Using a set makes comparisons ignore the order of entries.
std::set<std::string> namesIn(const std::string& dir) {
  std::set<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
        names.insert(e->d_name);
    closedir(d);
  }
  return names;
}

// The system's text for an errno as the program words it (first letter lowercase).
std::string reasonOf(int err) {
  std::string reason = std::strerror(err);
  // Only the first byte changes. For example, ENOSPC's glibc text "No space left on device"
  // becomes "no space left on device".
  reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
  return reason;
}

// Every test starts with the token-holding record written with mode 0600, so onboarding must be
// forced.
class OnboardFaults : public ::testing::Test {
 protected:
  OnboardFaults() { dir_.write("device/device.json", kOldRecord, 0600); }

  // Points HOME, the device home and SSL_CERT_FILE into the temporary folder, so each run sees
  // only this fixture's record and trusts only the test CA.
  testing::BinaryRun onboardRun(const std::string& apiURL) {
    return {{"onboard", "--force", "-e", "a@b.example", "-d", "new-device", "--api-url", apiURL},
            {{"HOME", dir_.file("home")}, {"KORVANE_DEVICE_HOME", dir_.file("device")},
             {"SSL_CERT_FILE", caFile()}},
            "",
            KORVANECTL_BIN};
  }

  // The old record, byte for byte; `mayLeaveTemp`: a failed save may leave its ".tmp".
  void expectOldRecordOnly(bool mayLeaveTemp) {
    EXPECT_EQ(dir_.read("device/device.json"), kOldRecord);
    auto names = namesIn(dir_.file("device"));
    // Only the temporary name is forgiven; any other extra file makes the set comparison fail.
    if (mayLeaveTemp) names.erase("device.json.tmp");
    EXPECT_EQ(names, std::set<std::string>{"device.json"});
  }

  // Writes the test CA once, on first use. Servers built from other material then fail
  // verification.
  std::string caFile() {
    if (!dir_.exists("ca.pem")) dir_.write("ca.pem", test::testTls().caCertPem);
    return dir_.file("ca.pem");
  }

  test::TempDir dir_;
};

// A server that misbehaves in one way, kept alive while the program talks to it.
struct FaultyServer {
  std::string name;
  // Starts the server, writes its URL into `url`, and returns it type-erased so that both server
  // kinds fit one type. The caller holds the returned pointer until its run is done.
  std::function<std::shared_ptr<void>(std::string& url)> start;
  std::string expected;  // part of the error line
};

// A server that sends `head` verbatim and then ends the connection in the given way.
std::shared_ptr<void> rawServer(std::string& url, std::string head, test::RawServer::End end) {
  auto srv = std::make_shared<test::RawServer>(test::RawServer::Script{std::move(head), end});
  url = srv->url();
  return srv;
}

// A FakeServer whose onboard route always gives `reply`. The lambda holds its own copy of the
// reply.
std::shared_ptr<void> replying(std::string& url, test::Reply reply,
                               test::FakeServer::Scheme scheme = test::FakeServer::Scheme::Http,
                               const test::TlsMaterial* tls = nullptr) {
  auto srv = std::make_shared<test::FakeServer>(scheme, tls);
  srv->on("POST", kOnboardPath,
          [reply](const httplib::Request&, httplib::Response& res) {
            test::FakeServer::apply(reply, res);
          });
  srv->start();
  url = srv->url();
  return srv;
}

// Declares 400 bytes of body but sends far fewer, stopping inside the token string. The body is
// therefore both short and not valid JSON.
const std::string kCreatedHead =
    "HTTP/1.1 201 Created\r\nContent-Type: application/json\r\nContent-Length: 400\r\n\r\n"
    "{\"device_uuid\":\"new-device\",\"token\":\"new-token-";

TEST_F(OnboardFaults, NetworkFaultsEndInTheOnboardErrorAndKeepTheRecord) {
  using End = test::RawServer::End;
  // A CA other than the one in ca.pem, so a server using it cannot be verified. It is static so it
  // is built only once.
  static const test::TlsMaterial otherCA = test::makeTlsMaterial();
  const std::vector<FaultyServer> cases = {
      {"5xx",
       [](std::string& url) { return replying(url, test::Reply(503, "upstream down", "text/plain")); },
       "Error: onboarding failed: onboard request failed with status 503: upstream down\n"},
      {"body shorter than its Content-Length",
       [](std::string& url) { return rawServer(url, kCreatedHead, End::Close); },
       "Error: onboarding failed: failed to parse response: "},
      {"connection reset mid-body",
       [](std::string& url) { return rawServer(url, kCreatedHead, End::Reset); },
       "Error: onboarding failed: failed to parse response: "},
      {"body that never ends",
       [](std::string& url) {
         // There is no Content-Length and the body never ends, so only the client's size cap stops
         // the read. That is why the expected text includes kMaxBodyBytes.
         return rawServer(url, "HTTP/1.1 201 Created\r\nContent-Type: application/json\r\n\r\n[",
                          End::Endless);
       },
       "answer body larger than " + std::to_string(HttpClient::kMaxBodyBytes) + " bytes"},
      {"redirect loop",
       [](std::string& url) {
         auto srv = std::make_shared<test::FakeServer>();
         // The handler keeps a plain pointer: a shared_ptr captured in a handler the server stores
         // would keep the server alive through itself.
         auto* raw = srv.get();
         srv->on("POST", kOnboardPath, [raw](const httplib::Request&, httplib::Response& res) {
           res.status = 307;
           // Every answer is a 307 back to the same route, so the redirects never end.
           res.set_header("Location", raw->url() + kOnboardPath);
         });
         srv->start();
         url = srv->url();
         return srv;
       },
       "Error: onboarding failed: Post \""},
      {"redirect to ftp",
       [](std::string& url) {
         return replying(url, test::Reply(307, "", "text/plain", {{"Location", "ftp://127.0.0.1:1/x"}}));
       },
       "Error: onboarding failed: "},
      {"redirect to a local file",
       [](std::string& url) {
         return replying(url, test::Reply(307, "", "text/plain", {{"Location", "file:///etc/passwd"}}));
       },
       "Error: onboarding failed: "},
      {"untrusted certificate",
       [](std::string& url) {
         // The server answers over HTTPS with a certificate from `otherCA`, which the program does
         // not trust.
         return replying(url, test::Reply(201, "{}"), test::FakeServer::Scheme::Https, &otherCA);
       },
       "Error: onboarding failed: Post \"https://127.0.0.1:"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string url;
    // The server stays alive until the end of this iteration, while the program runs against it.
    auto server = c.start(url);
    auto r = testing::runKorvanectl(onboardRun(url));
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_THAT(r.err, HasSubstr(c.expected));
    EXPECT_THAT(r.out, Not(HasSubstr("onboarded successfully")));
    // No save was attempted, so no temporary file may appear either.
    expectOldRecordOnly(false);
  }
}

TEST_F(OnboardFaults, DiskFaultsEndInTheSaveErrorAndKeepTheRecord) {
  using Call = test::SyscallFault::Call;
  const struct {
    test::SyscallFault fault;
    std::string expected;
  } cases[] = {
      {{Call::OpenForWrite, EACCES}, "Error: failed to save config: failed to write config: open "},
      {{Call::OpenForWrite, EROFS}, "Error: failed to save config: failed to write config: open "},
      {{Call::Write, ENOSPC}, "Error: failed to save config: failed to write config: write "},
      {{Call::Write, EROFS}, "Error: failed to save config: failed to write config: write "},
      {{Call::Fsync, EIO}, "Error: failed to save config: failed to write config: sync "},
      {{Call::Fsync, ENOSPC}, "Error: failed to save config: failed to write config: sync "},
      {{Call::Rename, EROFS}, "Error: failed to save config: rename "},
      {{Call::Rename, EACCES}, "Error: failed to save config: rename "},
      {{Call::Rename, ENOSPC}, "Error: failed to save config: rename "},
  };
  for (const auto& c : cases) {
    // Faults that cannot be injected on this platform are skipped one by one.
    if (!test::injectableHere(c.fault)) continue;
    SCOPED_TRACE(test::describe(c.fault));
    std::string url;
    // The server accepts with a valid answer, so the only failure left is the one injected into
    // the save.
    auto server = replying(url, test::Reply(201,
                                            "{\"device_uuid\":\"new-device\",\"token\":\"new-token-"
                                            "value\",\"gitea_url\":\"http://127.0.0.1:1\"}"));
    auto r = test::runWithSyscallFault(c.fault, onboardRun(url));
    // Without seccomp filters no fault can be injected, so the whole test is skipped.
    if (r.err == test::kSyscallFaultsUnavailable) GTEST_SKIP() << "no seccomp filters here";
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_THAT(r.err, HasSubstr(c.expected));
    // The expected text names the failed step (open, write, sync or rename), and the system's
    // reason follows a ": ".
    EXPECT_THAT(r.err, HasSubstr(": " + reasonOf(c.fault.err)));
    // A save that failed after creating its temporary file may leave that file behind.
    expectOldRecordOnly(true);
  }
}

// A device synced to version 1 of the repository, which is now at version 2; every write of
// the next command fails. Each command must say so in its own words, and every installed file
// and state file must still be version 1, whole.
class SyncDiskFaults : public rel::RepoFixture {};

TEST_F(SyncDiskFaults, EveryCommandReportsTheFailureAndKeepsTheInstalledFiles) {
  writeRecord();
  // The device installs version 1 successfully. The files it tracks are then captured as the
  // baseline that every fault must leave intact.
  publish(1);
  ASSERT_EQ(run({"sync"}).status, 0);
  std::map<std::string, std::string> installed;
  for (const auto& path : stateFiles()) installed[path] = *contentOf(path);
  // The repository moves to version 2, so the next command has new content to write.
  publish(2);

  using Call = test::SyscallFault::Call;
  const test::SyscallFault faults[] = {
      {Call::OpenForWrite, EACCES}, {Call::Write, ENOSPC}, {Call::Fsync, EIO}, {Call::Rename, EROFS}};
  const struct {
    std::vector<std::string> args;
    int status;
    std::string expected;  // on stderr for status 1, on stdout for 0
  } commands[] = {
      {{"sync"}, 1, "Error: failed to write config: "},
      {{"sync", "--skills-only"}, 1, "Error: failed to save sync state: "},
      {{"app", "sync"}, 0, "app1"},
  };
  for (const auto& fault : faults) {
    if (!test::injectableHere(fault)) continue;
    for (const auto& cmd : commands) {
      std::string what = test::describe(fault);
      for (const auto& a : cmd.args) what += " " + a;
      SCOPED_TRACE(what);
      auto r = test::runWithSyscallFault(
          fault, testing::BinaryRun{cmd.args, env(), dir.path(), KORVANECTL_BIN});
      if (r.err == test::kSyscallFaultsUnavailable) GTEST_SKIP() << "no seccomp filters here";
      EXPECT_EQ(r.status, cmd.status) << r.out << r.err;
      const std::string& said = cmd.status == 0 ? r.out : r.err;
      std::string expected = cmd.expected;
      // When the rename fails, a plain sync words its error differently from the other fault
      // steps.
      if (cmd.args == std::vector<std::string>{"sync"} && fault.call == Call::Rename)
        expected = "Error: failed to rename config: ";
      EXPECT_THAT(said, HasSubstr(expected));
      // The system's reason may appear on either stream, since one command reports on stdout.
      EXPECT_THAT(r.out + r.err, HasSubstr(reasonOf(fault.err)));
      // Each version-1 target must keep its content, and every state file must equal its baseline.
      for (const auto& [path, want] : targets(1)) EXPECT_EQ(contentOf(path), want) << path;
      for (const auto& [path, content] : installed) EXPECT_EQ(contentOf(path), content) << path;
    }
  }
}

// ---- In-process: the skills phase with a client of short time limit --------------------------

// A route that sends the first bytes of a body and then nothing until released.
class StallingRoute : public std::enable_shared_from_this<StallingRoute> {
 public:
  explicit StallingRoute(std::string firstBytes) : first_(std::move(firstBytes)) {}
  // Declares 1000 bytes more than it ever sends, so the client keeps waiting for the rest.
  void operator()(const httplib::Request&, httplib::Response& res) {
    // The provider may outlive the request's handler call: it holds the route alive.
    res.set_content_provider(first_.size() + 1000, "application/octet-stream",
                             [self = shared_from_this()](size_t offset, size_t, httplib::DataSink& sink) {
                               // The first call sends the leading bytes. Later calls block until
                               // release and then return false, which ends the stream without the
                               // promised rest.
                               if (offset == 0)
                                 return sink.write(self->first_.data(), self->first_.size());
                               std::unique_lock lock(self->mu_);
                               // The predicate covers spurious wakeups and a release that came
                               // before the wait.
                               self->cv_.wait(lock, [&] { return self->released_; });
                               return false;
                             });
  }
  // Must be called before the server stops; otherwise the provider thread stays blocked.
  void release() {
    std::lock_guard lock(mu_);
    released_ = true;
    cv_.notify_all();
  }

 private:
  std::string first_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool released_ = false;
};

class SkillFaults : public ::testing::Test {
 protected:
  // `type`: a JSON type makes the fake compress the answer when asked to; a big one is served
  // as octet-stream, which it leaves alone (its compression would take longer than the
  // client's time limit).
  void serveJSON(const std::string& repoPath, const std::string& kind, std::string body,
                 const char* type = "application/json") {
    // Routes "/api/v1/repos/o/r/<kind>/devices/d1/<repoPath>", where `kind` is "contents" for
    // listings and "raw" for file bytes.
    srv_.on("GET", "/api/v1/repos/o/r/" + kind + "/devices/d1/" + repoPath,
            [body = std::move(body), type](const httplib::Request&, httplib::Response& res) {
              res.set_content(body, type);
            });
  }
  // The URL, owner "o", repo "r" and device "d1" match the routes served above.
  RepoCoordinates repo() { return {srv_.url(), "o", "r", "d1", "skill-token-value"}; }

  test::FakeServer srv_;
  test::TempDir dir_;
  std::ostringstream out_;
};

TEST_F(SkillFaults, AStalledFileIsGivenUpAtTheTimeLimitAndLeftAsItWas) {
  auto stall = std::make_shared<StallingRoute>("partial new content");
  serveJSON("skills/cam", "contents",
            R"([{"name":"a.txt","type":"file"},{"name":"b.txt","type":"file"}])");
  // a.txt sends its first bytes and then stalls; b.txt answers in full.
  srv_.on("GET", "/api/v1/repos/o/r/raw/devices/d1/skills/cam/a.txt",
          [stall](const httplib::Request& q, httplib::Response& s) { (*stall)(q, s); });
  serveJSON("skills/cam/b.txt", "raw", "whole new content");
  srv_.start();
  dir_.write("skills/cam/a.txt", "old content");

  // Long enough for the listing and b.txt (and, the first time, loading libcurl), also under
  // an emulator; a.txt never ends.
  HttpClient http(std::chrono::milliseconds(500 * test::emulatorTimeScale()));
  auto st = syncSkill(http, repo(), "cam", dir_.file("skills"), out_);
  // Released before any assertion, so that even a failing test lets the server thread finish.
  stall->release();
  // The skill as a whole succeeds; the stalled file only produces a warning.
  ASSERT_TRUE(st) << st.error().message;
  EXPECT_THAT(out_.str(), HasSubstr("      Warning: Failed to fetch a.txt: "));
  EXPECT_EQ(dir_.read("skills/cam/a.txt"), "old content");
  EXPECT_EQ(dir_.read("skills/cam/b.txt"), "whole new content");
  // No temporary or partial file is left beside the two targets.
  EXPECT_EQ(namesIn(dir_.file("skills/cam")), (std::set<std::string>{"a.txt", "b.txt"}));
}

TEST_F(SkillFaults, AListingOfAHundredThousandEntries) {
  std::string listing = "[";
  // Of the 100000 entries, only e7 and e99990 are directories; every other entry is a one-byte
  // file.
  for (int i = 0; i < 100000; ++i) {
    if (i > 0) listing += ",";
    const bool dir = i == 7 || i == 99990;
    listing += "{\"name\":\"e" + std::to_string(i) + "\",\"path\":\"devices/d1/skills/e" +
               std::to_string(i) + "\",\"type\":\"" + (dir ? "dir" : "file") + "\",\"size\":1}";
  }
  listing += "]";
  // Served as octet-stream so the fake does not compress this large body.
  serveJSON("skills", "contents", listing, "application/octet-stream");
  for (const char* skill : {"e7", "e99990"}) {
    serveJSON(std::string("skills/") + skill, "contents", R"([{"name":"f","type":"file"}])");
    // Each skill's single file holds the skill's name as its content.
    serveJSON(std::string("skills/") + skill + "/f", "raw", skill);
  }
  srv_.start();

  Settings settings;
  settings.localPath = dir_.file("local");
  SyncState state;
  HttpClient http;
  auto st = syncSkills(http, settings, repo(), state, out_);
  ASSERT_TRUE(st) << st.error().message;
  // Only the two directories are synced and listed, yet the printed count is 100000, the number of
  // entries in the listing.
  EXPECT_EQ(out_.str(), "  Syncing skills...\n    - e7\n    - e99990\n  Skills synced: 100000\n");
  EXPECT_EQ(dir_.read("local/skills/e7/f"), "e7");
  EXPECT_EQ(dir_.read("local/skills/e99990/f"), "e99990");
  // Only the two synced directories are recorded in the state.
  EXPECT_EQ(state.Skills.size(), 2u);
}

}  // namespace
}  // namespace korvane
