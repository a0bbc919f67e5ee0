#include "appconfig/atomic_writer.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "testing/emulator.h"
#include "testing/temp_dir.h"

extern char** environ;

namespace korvane::appconfig {
namespace {

// Started with KORVANE_TEST_ATOMIC_TARGET set, the test program installs "new" at that path
// and exits before any test runs: the traced install below runs it that way.
[[maybe_unused]] const bool kInstallAndExit = [] {
  const char* target = std::getenv("KORVANE_TEST_ATOMIC_TARGET");
  if (target == nullptr) return false;
  std::_Exit(atomicWriteFile(target, "new", "") ? 0 : 1);
}();

mode_t modeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 0777;
}

bool isSymlink(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

TEST(ParseModeTest, ReadsTheLeadingOctalDigits) {
  struct Case {
    const char* text;
    mode_t mode;
  };
  const Case cases[] = {
      {"", 0644},         {"644", 0644},        {"0644", 0644},  {" 755", 0755},
      {"\t 0600", 0600},  {"600x", 0600},       {"0o755", 0},    {"rw-r--r--", 0644},
      {"8", 0644},        {"4755", 0755},       {"7", 07},       {"x644", 0644},
      {"37777777777", 0777},                    // 32 bits, all set
      {"40000000000", 0644},                    // one more bit than 32
      {"00000000000000000000000640", 0640},     // leading zeros do not count as size
      {"0777777777777777777777777777777", 0644},
  };
  for (const Case& tc : cases) {
    EXPECT_EQ(parseMode(tc.text), tc.mode) << '"' << tc.text << '"';
  }
}

// One line of strace output: "[PID ]NAME(ARGS) = RESULT ...". `paths` holds the quoted
// arguments that begin with `prefix`, without it.
struct TracedCall {
  std::string name, args;
  long result = -1;
  std::vector<std::string> paths;
};

TracedCall parseTraceLine(const std::string& line, const std::string& prefix) {
  TracedCall c;
  std::size_t start = 0;
  while (start < line.size() && std::isdigit(static_cast<unsigned char>(line[start]))) ++start;
  while (start < line.size() && line[start] == ' ') ++start;
  const std::size_t open = line.find('(', start);
  const std::size_t equals = line.rfind(" = ");  // strace may pad before it
  const std::size_t close = equals == std::string::npos ? equals : line.rfind(')', equals);
  if (open == std::string::npos || close == std::string::npos || close < open) return {};
  c.name = line.substr(start, open - start);
  c.args = line.substr(open + 1, close - open - 1);
  c.result = std::strtol(line.c_str() + equals + 3, nullptr, 10);
  for (std::size_t q = c.args.find('"'); q != std::string::npos;) {
    const std::size_t end = c.args.find('"', q + 1);
    if (end == std::string::npos) break;
    const std::string text = c.args.substr(q + 1, end - q - 1);
    if (text.starts_with(prefix)) c.paths.push_back(text.substr(prefix.size()));
    q = c.args.find('"', end + 1);
  }
  return c;
}

class AtomicWriterTest : public ::testing::Test {
 protected:
  void SetUp() override { previousMask_ = ::umask(022); }
  void TearDown() override { ::umask(previousMask_); }
  test::TempDir dir_;
  mode_t previousMask_ = 0;
};

TEST_F(AtomicWriterTest, KeepsThePreviousFileAsBackup) {
  const std::string target = dir_.file("etc/app/x.conf");  // folders do not exist yet

  ASSERT_TRUE(atomicWriteFile(target, "one", ""));
  EXPECT_EQ(dir_.read("etc/app/x.conf"), "one");
  EXPECT_FALSE(dir_.exists("etc/app/x.conf.bak"));
  EXPECT_EQ(modeOf(dir_.file("etc")), 0755u);
  EXPECT_EQ(modeOf(dir_.file("etc/app")), 0755u);
  EXPECT_EQ(modeOf(target), 0644u);

  ASSERT_TRUE(atomicWriteFile(target, "two", "600"));
  EXPECT_EQ(dir_.read("etc/app/x.conf"), "two");
  EXPECT_EQ(dir_.read("etc/app/x.conf.bak"), "one");
  EXPECT_EQ(modeOf(target), 0600u);

  ASSERT_TRUE(atomicWriteFile(target, "three", "777"));
  EXPECT_EQ(dir_.read("etc/app/x.conf"), "three");
  EXPECT_EQ(dir_.read("etc/app/x.conf.bak"), "two");
  EXPECT_EQ(modeOf(target), 0755u);  // the umask applies
  EXPECT_EQ(modeOf(target + ".bak"), 0600u);  // the backup is the previous file itself

  for (const char* leftover : {"etc/app/x.conf.tmp", "etc/app/x.conf.bak.tmp"})
    EXPECT_FALSE(dir_.exists(leftover)) << leftover;
}

TEST_F(AtomicWriterTest, ALinkTargetBecomesTheBackupItself) {
  dir_.write("real.conf", "real");
  const std::string target = dir_.file("link.conf");
  ASSERT_EQ(::symlink("real.conf", target.c_str()), 0);

  AppConfig app;
  app.ConfigPath = target;
  ASSERT_TRUE(atomicWriteConfig(app, "new"));
  EXPECT_FALSE(isSymlink(target));
  EXPECT_EQ(dir_.read("link.conf"), "new");
  ASSERT_TRUE(isSymlink(target + ".bak"));
  char buf[64] = {};
  ASSERT_GT(::readlink((target + ".bak").c_str(), buf, sizeof buf - 1), 0);
  EXPECT_STREQ(buf, "real.conf");
  EXPECT_EQ(dir_.read("real.conf"), "real");  // what the link pointed to is untouched
}

TEST_F(AtomicWriterTest, ADanglingLinkIsReplacedWithoutBackup) {
  const std::string target = dir_.file("dangling.conf");
  ASSERT_EQ(::symlink("nowhere", target.c_str()), 0);
  ASSERT_TRUE(atomicWriteFile(target, "new", ""));
  EXPECT_FALSE(isSymlink(target));
  EXPECT_EQ(dir_.read("dangling.conf"), "new");
  EXPECT_FALSE(dir_.exists("dangling.conf.bak"));
  EXPECT_FALSE(dir_.exists("nowhere"));
}

TEST_F(AtomicWriterTest, FailuresLeaveTheTargetAlone) {
  dir_.write("blocked", "a file where a folder is needed");
  auto s = atomicWriteFile(dir_.file("blocked/x.conf"), "new", "");
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().message.rfind("mkdir ", 0), 0u) << s.error().message;

  // The temporary name is taken by a folder: the write fails and the target keeps its content.
  dir_.write("y.conf", "old");
  dir_.write("y.conf.tmp/keep", "");
  EXPECT_FALSE(atomicWriteFile(dir_.file("y.conf"), "new", ""));
  EXPECT_EQ(dir_.read("y.conf"), "old");
  EXPECT_FALSE(dir_.exists("y.conf.bak"));
}

// The order of the calls decides what a power cut can leave behind: the new content must be on
// disk before any rename, and the target's name must never be taken away from the old file.
TEST_F(AtomicWriterTest, TracedInstallNeverRemovesTheTarget) {
  if (::access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "strace is not installed";
  const std::string target = dir_.file("t.conf");
  dir_.write("t.conf", "old");
  dir_.write("t.conf.bak", "older");
  const std::string log = dir_.file("trace.log");

  std::string self = "/proc/self/exe";
  char resolved[4096] = {};
  ASSERT_GT(::readlink(self.c_str(), resolved, sizeof resolved - 1), 0);
  std::vector<std::string> args = {"/usr/bin/strace", "-f", "-qq", "-o", log, "-e",
                                   "trace=openat,fdatasync,link,linkat,rename,renameat,"
                                   "renameat2,unlink,unlinkat"};
  // Under an emulator the traced calls are the emulator's, made on the program's behalf.
  for (std::string& word : test::targetCommand({resolved})) args.push_back(std::move(word));
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> envText = {"KORVANE_TEST_ATOMIC_TARGET=" + target};
  for (char** e = environ; *e != nullptr; ++e) envText.emplace_back(*e);
  std::vector<char*> envp;
  for (auto& e : envText) envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_t pid = 0;
  ASSERT_EQ(::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) != 0 && !dir_.exists("trace.log"))
    GTEST_SKIP() << "strace cannot trace here";
  ASSERT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(dir_.read("t.conf"), "new");
  EXPECT_EQ(dir_.read("t.conf.bak"), "old");

  // Events on the target's names, in order, with the names relative to the folder.
  std::ifstream in(log);
  std::string line;
  std::vector<std::string> events;
  std::map<std::string, std::string> fdNames;
  while (std::getline(in, line)) {
    const TracedCall c = parseTraceLine(line, dir_.path() + "/");
    if (c.name.empty()) continue;
    if (c.name == "fdatasync") {
      if (auto fd = fdNames.find(c.args); fd != fdNames.end()) events.push_back("sync " + fd->second);
      continue;
    }
    std::vector<std::string> paths;
    for (const std::string& p : c.paths)
      if (p.starts_with("t.conf")) paths.push_back(p);
    if (paths.empty() || c.result < 0) continue;  // other files, or an unlink of nothing
    if (c.name == "openat") {
      fdNames[std::to_string(c.result)] = paths[0];
      events.push_back("write " + paths[0]);
    } else if (c.name.starts_with("link") && paths.size() == 2) {
      events.push_back("link " + paths[0] + " " + paths[1]);
    } else if (c.name.starts_with("rename") && paths.size() == 2) {
      events.push_back("rename " + paths[0] + " " + paths[1]);
    } else if (c.name.starts_with("unlink")) {
      events.push_back("unlink " + paths[0]);
    }
  }
  const std::vector<std::string> expected = {
      "write t.conf.tmp",
      "sync t.conf.tmp",
      "link t.conf t.conf.bak.tmp",
      "rename t.conf.bak.tmp t.conf.bak",
      "rename t.conf.tmp t.conf",
  };
  EXPECT_EQ(events, expected);
}

}  // namespace
}  // namespace korvane::appconfig
