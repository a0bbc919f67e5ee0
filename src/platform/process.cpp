#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <expected>

extern char** environ;

namespace korvane {
namespace {

std::string errnoText(int err) {
  std::string s = std::strerror(err);
  if (!s.empty() && s[0] >= 'A' && s[0] <= 'Z' && !(s.size() > 1 && s[1] >= 'A' && s[1] <= 'Z'))
    s[0] = static_cast<char>(s[0] - 'A' + 'a');
  return s;
}

std::string quoted(const std::string& s) { return "\"" + s + "\""; }

// Owns a file descriptor.
struct Fd {
  int fd = -1;
  Fd() = default;
  explicit Fd(int f) : fd(f) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  void reset() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

struct Pipe {
  Fd read, write;
  Status open() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return fail("pipe: " + errnoText(errno), errno);
    read.fd = fds[0];
    write.fd = fds[1];
    return {};
  }
};

struct SpawnActions {
  posix_spawn_file_actions_t actions;
  SpawnActions() { posix_spawn_file_actions_init(&actions); }
  ~SpawnActions() { posix_spawn_file_actions_destroy(&actions); }
};

// Reads both pipes as data arrives until each is at its end, so that a child blocked on a
// full pipe is never left waiting while the other is read.
void drain(Fd& outFd, std::string& out, Fd& errFd, std::string& err) {
  char buf[16384];
  while (outFd.fd >= 0 || errFd.fd >= 0) {
    pollfd fds[2];
    nfds_t n = 0;
    int outIdx = -1, errIdx = -1;
    if (outFd.fd >= 0) {
      outIdx = static_cast<int>(n);
      fds[n++] = {outFd.fd, POLLIN, 0};
    }
    if (errFd.fd >= 0) {
      errIdx = static_cast<int>(n);
      fds[n++] = {errFd.fd, POLLIN, 0};
    }
    if (::poll(fds, n, -1) < 0) {
      if (errno == EINTR) continue;
      outFd.reset();
      errFd.reset();
      return;
    }
    auto service = [&](int idx, Fd& fd, std::string& into) {
      if (idx < 0 || fds[idx].revents == 0) return;
      ssize_t got = ::read(fd.fd, buf, sizeof buf);
      if (got > 0) {
        into.append(buf, static_cast<size_t>(got));
      } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
        fd.reset();
      }
    };
    service(outIdx, outFd, out);
    service(errIdx, errFd, err);
  }
}

// Whether exec would run the file at `path` (relative to `workDir` when not absolute and
// `workDir` is set): 0, or the errno exec would fail with.
int checkExecutable(const std::string& path, const std::string& workDir) {
  const std::string full =
      path.front() == '/' || workDir.empty() ? path : workDir + "/" + path;
  struct stat st;
  if (::stat(full.c_str(), &st) != 0) return errno;
  if (!S_ISREG(st.st_mode)) return EACCES;
  if (::faccessat(AT_FDCWD, full.c_str(), X_OK, AT_EACCESS) != 0) return errno;
  return 0;
}

// The file exec would run for `program`, found here rather than by the exec in the child, so
// that a missing or non-executable program is reported before anything is started (where
// fork stands in for vfork, as under user-mode emulators, a failed exec in the child would
// only show as exit status 127). The search is execvp's: a name holding "/" is used as it is;
// otherwise each folder of this process's PATH (the system's default when PATH is unset) in
// order, an empty entry meaning the working folder; a file found without permission is passed
// over, and reported only when no folder has a usable one. The error is the errno exec gives.
std::expected<std::string, int> findProgram(const std::string& program, const std::string& workDir) {
  if (program.find('/') != std::string::npos) {
    if (int err = checkExecutable(program, workDir); err != 0) return std::unexpected(err);
    return program;
  }
  std::string path;
  if (const char* env = std::getenv("PATH")) {
    path = env;
  } else {
    path.resize(::confstr(_CS_PATH, nullptr, 0));
    if (!path.empty()) path.resize(::confstr(_CS_PATH, path.data(), path.size()) - 1);
  }
  bool deniedSomewhere = false;
  for (size_t start = 0;;) {
    const size_t end = std::min(path.find(':', start), path.size());
    const std::string folder = path.substr(start, end - start);
    const std::string candidate = folder.empty() ? program : folder + "/" + program;
    switch (int err = checkExecutable(candidate, workDir)) {
      case 0: return candidate;
      case EACCES: deniedSomewhere = true; break;
      case ENOENT: case ENOTDIR: case ESTALE: case ENODEV: case ETIMEDOUT: break;
      default: return std::unexpected(err);  // found, but it cannot be run
    }
    if (end == path.size()) break;
    start = end + 1;
  }
  return std::unexpected(deniedSomewhere ? EACCES : ENOENT);
}

}  // namespace

std::string signalName(int sig) {
  switch (sig) {
    case SIGHUP: return "hangup";
    case SIGINT: return "interrupt";
    case SIGQUIT: return "quit";
    case SIGILL: return "illegal instruction";
    case SIGTRAP: return "trace/breakpoint trap";
    case SIGABRT: return "aborted";
    case SIGBUS: return "bus error";
    case SIGFPE: return "floating point exception";
    case SIGKILL: return "killed";
    case SIGUSR1: return "user defined signal 1";
    case SIGSEGV: return "segmentation fault";
    case SIGUSR2: return "user defined signal 2";
    case SIGPIPE: return "broken pipe";
    case SIGALRM: return "alarm clock";
    case SIGTERM: return "terminated";
#ifdef SIGSTKFLT
    case SIGSTKFLT: return "stack fault";
#endif
    case SIGCHLD: return "child exited";
    case SIGCONT: return "continued";
    case SIGSTOP: return "stopped (signal)";
    case SIGTSTP: return "stopped";
    case SIGTTIN: return "stopped (tty input)";
    case SIGTTOU: return "stopped (tty output)";
    case SIGURG: return "urgent I/O condition";
    case SIGXCPU: return "CPU time limit exceeded";
    case SIGXFSZ: return "file size limit exceeded";
    case SIGVTALRM: return "virtual timer expired";
    case SIGPROF: return "profiling timer expired";
    case SIGWINCH: return "window changed";
    case SIGIO: return "I/O possible";
    case SIGPWR: return "power failure";
    case SIGSYS: return "bad system call";
    default: return "signal " + std::to_string(sig);
  }
}

std::string ProcessResult::describeEnd() const {
  if (signal != 0) return "signal: " + signalName(signal);
  return "exit status " + std::to_string(exitCode);
}

Result<ProcessResult> runProcess(const ProcessSpec& spec) {
  if (spec.argv.empty()) return fail("exec: no command");
  const std::string& program = spec.argv[0];
  if (program.empty()) return fail("exec: no command");

  if (!spec.workDir.empty()) {
    struct stat st;
    if (::stat(spec.workDir.c_str(), &st) != 0)
      return fail("chdir " + spec.workDir + ": " + errnoText(errno), errno);
    if (!S_ISDIR(st.st_mode))
      return fail("chdir " + spec.workDir + ": " + errnoText(ENOTDIR), ENOTDIR);
  }

  const bool captureOut = spec.stdoutMode == OutputMode::Capture;
  const bool captureErr = spec.stderrMode == OutputMode::Capture;
  const bool merged = spec.stderrMode == OutputMode::ToStdout && captureOut;

  Pipe outPipe, errPipe;
  if (captureOut) {
    if (auto st = outPipe.open(); !st) return std::unexpected(st.error());
  }
  if (captureErr) {
    if (auto st = errPipe.open(); !st) return std::unexpected(st.error());
  }

  SpawnActions fa;
  posix_spawn_file_actions_addopen(&fa.actions, 0, "/dev/null", O_RDONLY, 0);
  if (captureOut)
    posix_spawn_file_actions_adddup2(&fa.actions, outPipe.write.fd, 1);
  else
    posix_spawn_file_actions_addopen(&fa.actions, 1, "/dev/null", O_WRONLY, 0);
  if (captureErr)
    posix_spawn_file_actions_adddup2(&fa.actions, errPipe.write.fd, 2);
  else if (merged)
    posix_spawn_file_actions_adddup2(&fa.actions, 1, 2);
  else
    posix_spawn_file_actions_addopen(&fa.actions, 2, "/dev/null", O_WRONLY, 0);
  if (!spec.workDir.empty())
    posix_spawn_file_actions_addchdir_np(&fa.actions, spec.workDir.c_str());

  std::vector<char*> argv;
  argv.reserve(spec.argv.size() + 1);
  for (const auto& a : spec.argv) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  std::vector<char*> envp;
  char** envArg = environ;
  if (spec.env) {
    envp.reserve(spec.env->size() + 1);
    for (const auto& e : *spec.env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    envArg = envp.data();
  }

  pid_t pid = -1;
  auto file = findProgram(program, spec.workDir);
  int rc = file ? ::posix_spawn(&pid, file->c_str(), &fa.actions, nullptr, argv.data(), envArg)
                : file.error();
  if (rc != 0) {
    if (rc == ENOENT && program.find('/') == std::string::npos)
      return fail("exec: " + quoted(program) + ": executable file not found in $PATH", rc);
    return fail("exec: " + quoted(program) + ": " + errnoText(rc), rc);
  }
  outPipe.write.reset();
  errPipe.write.reset();

  ProcessResult result;
  drain(outPipe.read, result.out, errPipe.read, result.err);

  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return fail("wait: " + errnoText(errno), errno);
  }
  if (WIFEXITED(status)) {
    result.exitCode = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
  }
  return result;
}

}  // namespace korvane
