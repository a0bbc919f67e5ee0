// The order of the calls that make a file replacement survive a power cut, read from the
// system calls the program makes (strace): the new content goes to a temporary file, which is
// flushed (fdatasync/fsync), then renamed over the target, and then the folder is flushed; no
// target is ever opened for writing in place. A killed process cannot show this (the page
// cache outlives it), so the calls themselves are checked.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "reliability_fixture.h"
#include "testing/fake_registration.h"

namespace korvane {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// One file-system call of a trace, reduced to what the order rules look at.
struct Call {
  enum Kind { OpenForWrite, Write, Sync, Rename } kind;
  std::string path;  // the file or folder; for a rename the source
  std::string to;    // rename only
};

std::string dirOf(const std::string& path) {
  auto slash = path.find_last_of('/');
  return slash == std::string::npos || slash == 0 ? "/" : path.substr(0, slash);
}

bool endsWith(const std::string& s, const std::string& suffix) {
  return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Quoted strings ("...") and descriptor paths (N</path>) of an argument list, in order.
void scanArgs(const std::string& args, std::vector<std::string>& quoted,
              std::vector<std::string>& fdPaths) {
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == '"') {
      std::string s;
      for (++i; i < args.size() && args[i] != '"'; ++i) {
        if (args[i] == '\\' && i + 1 < args.size()) ++i;
        s += args[i];
      }
      quoted.push_back(s);
    } else if (args[i] == '<' && i > 0 && (std::isdigit(static_cast<unsigned char>(args[i - 1])) ||
                                           args[i - 1] == 'D')) {  // 3</x> or AT_FDCWD</x>
      auto end = args.find('>', i);
      if (end == std::string::npos) break;
      fdPaths.push_back(args.substr(i + 1, end - i - 1));
      i = end;
    }
  }
}

// Reads an `strace -f -y` log: joins calls split by other threads ("<unfinished ...>" /
// "<... resumed>") and keeps the successful calls that touch files below `root`.
std::vector<Call> parseTrace(std::istream& in, const std::string& root) {
  std::vector<Call> calls;
  std::map<std::string, std::string> pending;  // pid -> start of an unfinished call
  std::string line;
  while (std::getline(in, line)) {
    auto sp = line.find(' ');
    if (sp == std::string::npos) continue;
    std::string pid = line.substr(0, sp);
    std::string rest = line.substr(line.find_first_not_of(' ', sp));  // strace pads with blanks
    if (auto u = rest.find(" <unfinished ...>"); u != std::string::npos) {
      pending[pid] = rest.substr(0, u);
      continue;
    }
    if (rest.rfind("<... ", 0) == 0) {
      auto r = rest.find(" resumed>");
      if (r == std::string::npos) continue;
      rest = pending[pid] + rest.substr(r + 9);
      pending.erase(pid);
    }
    // "name(args)   = result", the result column padded with blanks.
    auto open = rest.find('(');
    auto eq = rest.rfind(" = ");
    auto close = eq == std::string::npos ? eq : rest.rfind(')', eq);
    if (open == std::string::npos || close == std::string::npos || close < open) continue;
    const std::string name = rest.substr(0, open), args = rest.substr(open + 1, close - open - 1);
    const std::string result = rest.substr(eq + 3);
    if (result.empty() || result[0] == '-') continue;  // failed call
    std::vector<std::string> quoted, fdPaths;
    scanArgs(args, quoted, fdPaths);
    auto under = [&](const std::string& p) { return p == root || p.rfind(root + "/", 0) == 0; };

    if (name == "open" || name == "openat" || name == "creat") {
      const bool writes = name == "creat" || args.find("O_WRONLY") != std::string::npos ||
                          args.find("O_RDWR") != std::string::npos ||
                          args.find("O_CREAT") != std::string::npos ||
                          args.find("O_TRUNC") != std::string::npos;
      if (writes && !quoted.empty() && under(quoted[0]))
        calls.push_back({Call::OpenForWrite, quoted[0], ""});
    } else if (name == "write" || name == "pwrite64" || name == "writev" || name == "pwritev") {
      if (!fdPaths.empty() && under(fdPaths[0])) calls.push_back({Call::Write, fdPaths[0], ""});
    } else if (name == "fsync" || name == "fdatasync") {
      if (!fdPaths.empty() && under(fdPaths[0])) calls.push_back({Call::Sync, fdPaths[0], ""});
    } else if (name == "rename" || name == "renameat" || name == "renameat2") {
      if (quoted.size() >= 2 && under(quoted[1]))
        calls.push_back({Call::Rename, quoted[0], quoted[1]});
    }
  }
  return calls;
}

// The rules, one message per broken replacement, naming the file. `replaced` gets every
// target of a rename.
std::vector<std::string> checkOrder(const std::vector<Call>& calls, std::set<std::string>* replaced) {
  std::vector<std::string> problems;
  std::map<std::string, bool> flushedSinceWrite;  // temp file -> synced after its last write
  for (size_t i = 0; i < calls.size(); ++i) {
    const Call& c = calls[i];
    switch (c.kind) {
      case Call::OpenForWrite:
        if (!endsWith(c.path, ".tmp")) problems.push_back(c.path + ": opened for writing in place");
        flushedSinceWrite[c.path] = false;
        break;
      case Call::Write:
        flushedSinceWrite[c.path] = false;
        break;
      case Call::Sync:
        flushedSinceWrite[c.path] = true;
        break;
      case Call::Rename: {
        if (replaced) replaced->insert(c.to);
        if (!endsWith(c.path, ".tmp")) {
          if (!endsWith(c.to, ".bak")) problems.push_back(c.to + ": replaced by " + c.path + ", not by a temporary file");
          break;
        }
        // A temporary name that was never opened for writing is a second name of a file that
        // is on disk already (the backup's hard link): it holds nothing to flush.
        auto it = flushedSinceWrite.find(c.path);
        if (it != flushedSinceWrite.end() && !it->second)
          problems.push_back(c.to + ": renamed into place before its temporary file was flushed");
        bool folderFlushed = false;
        for (size_t j = i + 1; j < calls.size() && calls[j].kind != Call::Rename; ++j)
          if (calls[j].kind == Call::Sync && calls[j].path == dirOf(c.to)) folderFlushed = true;
        if (!folderFlushed)
          problems.push_back(c.to + ": folder not flushed after the rename");
        flushedSinceWrite.erase(c.path);
        break;
      }
    }
  }
  return problems;
}

std::vector<std::string> checkTrace(const std::string& text, const std::string& root,
                                    std::set<std::string>* replaced = nullptr) {
  std::istringstream in(text);
  return checkOrder(parseTrace(in, root), replaced);
}

TEST(DurabilityCheck, NamesTheFileThatBreaksTheOrder) {
  const std::string good =
      "10 openat(AT_FDCWD</r>, \"/r/a.tmp\", O_WRONLY|O_CREAT|O_TRUNC|O_CLOEXEC, 0600) = 3</r/a.tmp>\n"
      "10 write(3</r/a.tmp>, \"x\", 1) = 1\n"
      "10  fdatasync(3</r/a.tmp>)          = 0\n"
      "10 rename(\"/r/a.tmp\", \"/r/a\") = 0\n"
      "11 sendto(5<socket:[1]>, \"x\", 1, 0, NULL, 0 <unfinished ...>\n"
      "10 openat(AT_FDCWD</r>, \"/r\", O_RDONLY|O_DIRECTORY|O_CLOEXEC) = 4</r>\n"
      "10 fsync(4</r> <unfinished ...>\n"
      "11 <... sendto resumed>) = 1\n"
      "10 <... fsync resumed>) = 0\n";
  std::set<std::string> replaced;
  EXPECT_THAT(checkTrace(good, "/r", &replaced), IsEmpty());
  EXPECT_EQ(replaced, std::set<std::string>{"/r/a"});

  EXPECT_THAT(checkTrace("10 openat(AT_FDCWD</r>, \"/r/b.conf\", O_WRONLY|O_TRUNC) = 3</r/b.conf>\n", "/r"),
              ElementsAre("/r/b.conf: opened for writing in place"));
  EXPECT_THAT(checkTrace("10 openat(AT_FDCWD</r>, \"/r/c.tmp\", O_WRONLY|O_CREAT, 0600) = 3</r/c.tmp>\n"
                         "10 write(3</r/c.tmp>, \"x\", 1) = 1\n"
                         "10 rename(\"/r/c.tmp\", \"/r/c\") = 0\n"
                         "10 fsync(4</r>) = 0\n",
                         "/r"),
              ElementsAre("/r/c: renamed into place before its temporary file was flushed"));
  EXPECT_THAT(checkTrace("10 openat(AT_FDCWD</r>, \"/r/d.tmp\", O_WRONLY|O_CREAT, 0600) = 3</r/d.tmp>\n"
                         "10 fdatasync(3</r/d.tmp>) = 0\n"
                         "10 renameat(AT_FDCWD</r>, \"/r/d.tmp\", AT_FDCWD</r>, \"/r/d\") = 0\n"
                         "10 rename(\"/r/e\", \"/r/f\") = 0\n",
                         "/r"),
              ElementsAre("/r/d: folder not flushed after the rename",
                          "/r/f: replaced by /r/e, not by a temporary file"));
  // Failed calls and files elsewhere do not count.
  EXPECT_THAT(checkTrace("10 openat(AT_FDCWD</r>, \"/r/g\", O_WRONLY) = -1 EACCES (Permission denied)\n"
                         "10 openat(AT_FDCWD</r>, \"/elsewhere/h\", O_WRONLY) = 3</elsewhere/h>\n",
                         "/r"),
              IsEmpty());
}

bool straceWorks() {
  if (access("/usr/bin/strace", X_OK) != 0) return false;
  auto r = testing::runBinary({{"-f", "-o", "/dev/null", "/bin/true"}, {}, "", "/usr/bin/strace"});
  return r.status == 0;
}

class DurabilityOrder : public rel::RepoFixture {
 protected:
  // Runs korvanectl with `args` under strace and returns the log.
  std::string traced(std::vector<std::string> args, const std::string& log) {
    std::vector<std::string> all = {"-f", "-qq", "-y", "-o", log, "-e",
                                    "trace=%file,%desc,fsync,fdatasync", KORVANECTL_BIN};
    all.insert(all.end(), args.begin(), args.end());
    auto vars = env();
    vars["ASAN_OPTIONS"] = "detect_leaks=0";  // the leak checker cannot run under ptrace
    auto r = testing::runBinary({all, vars, dir.path(), "/usr/bin/strace"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
};

TEST_F(DurabilityOrder, EveryReplacedFileGoesTempFlushRenameFlushFolder) {
  if (!straceWorks()) GTEST_SKIP() << "strace cannot trace here";
  test::FakeRegistration reg({.giteaURL = gitea.url(), .owner = gitea.owner(),
                              .repo = gitea.repo(), .token = gitea.token()});
  publish(1);
  std::set<std::string> replaced;
  const std::string root = dir.path();
  std::string logs = dir.file("traces");
  mkdir(logs.c_str(), 0700);

  struct Step {
    std::vector<std::string> args;
    int version;  // repository content published before the step
  };
  const Step steps[] = {
      {{"onboard", "-e", "ops@example.com", "-d", kDevice, "--api-url", reg.url()}, 1},
      {{"sync"}, 1},
      {{"sync"}, 2},           // every file changes
      {{"app", "sync"}, 1},    // and back, through the app commands alone
      {{"app", "sync", "--force"}, 1},
  };
  int n = 0;
  for (const auto& step : steps) {
    publish(step.version);
    std::string what;
    for (const auto& a : step.args) what += a + " ";
    SCOPED_TRACE(what);
    auto text = traced(step.args, logs + "/" + std::to_string(n++));
    for (const auto& problem : checkTrace(text, root, &replaced)) ADD_FAILURE() << problem;
  }

  // The trace saw every kind of file the program replaces.
  std::vector<std::string> expected = stateFiles();
  expected.push_back(local() + "/device.json");
  for (const auto& [path, content] : targets(2)) expected.push_back(path);
  for (const auto& path : expected) EXPECT_TRUE(replaced.count(path)) << path << " never replaced";
}

}  // namespace
}  // namespace korvane
