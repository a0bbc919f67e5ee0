#include "testing/syscall_faults.h"

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace korvane::test {

namespace {

constexpr const char* kExecVar = "KORVANE_TEST_FAULT_EXEC";
constexpr const char* kFaultVar = "KORVANE_TEST_FAULT";

#if defined(__x86_64__)
constexpr unsigned kArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr unsigned kArch = AUDIT_ARCH_AARCH64;
#elif defined(__arm__)
constexpr unsigned kArch = AUDIT_ARCH_ARM;
#else
constexpr unsigned kArch = 0;
#endif

constexpr unsigned kArgOffset(int i) {
  return static_cast<unsigned>(offsetof(seccomp_data, args) + i * sizeof(__u64));
}

// One block per system call: "if nr == X [and the condition holds] fail with errno".
class FilterBuilder {
 public:
  explicit FilterBuilder(int err)
      : fail_(SECCOMP_RET_ERRNO | (static_cast<unsigned>(err) & SECCOMP_RET_DATA)) {
    add(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)));
    add(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArch, 1, 0));
    add(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
  }
  void always(long nr) {
    loadNr();
    add(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<unsigned>(nr), 0, 1));
    add(BPF_STMT(BPF_RET | BPF_K, fail_));
  }
  // Fails when the low word of argument `arg` is >= `min`.
  void argAtLeast(long nr, int arg, unsigned min) {
    conditional(nr, arg, BPF_JMP | BPF_JGE | BPF_K, min);
  }
  // Fails when the low word of argument `arg` has any bit of `mask`.
  void argHasBits(long nr, int arg, unsigned mask) {
    conditional(nr, arg, BPF_JMP | BPF_JSET | BPF_K, mask);
  }
  sock_fprog program() {
    add(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    return {static_cast<unsigned short>(code_.size()), code_.data()};
  }

 private:
  void conditional(long nr, int arg, unsigned short jump, unsigned k) {
    loadNr();
    add(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<unsigned>(nr), 0, 3));
    add(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, kArgOffset(arg)));
    add(BPF_JUMP(jump, k, 0, 1));
    add(BPF_STMT(BPF_RET | BPF_K, fail_));
  }
  void loadNr() { add(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr))); }
  void add(sock_filter f) { code_.push_back(f); }

  unsigned fail_;
  std::vector<sock_filter> code_;
};

bool installFilter(SyscallFault::Call call, int err) {
  if (kArch == 0) return false;
  FilterBuilder b(err);
  switch (call) {
    case SyscallFault::Call::OpenForWrite: {
      const unsigned wants = O_WRONLY | O_RDWR | O_CREAT | O_TRUNC;
      b.argHasBits(SYS_openat, 2, wants);
#ifdef SYS_open
      b.argHasBits(SYS_open, 1, wants);
#endif
#ifdef SYS_creat
      b.always(SYS_creat);
#endif
      break;
    }
    case SyscallFault::Call::Write:
      for (long nr : {long{SYS_write}, long{SYS_pwrite64}, long{SYS_writev}, long{SYS_pwritev}})
        b.argAtLeast(nr, 0, 3);
      break;
    case SyscallFault::Call::Fsync:
      b.always(SYS_fsync);
      b.always(SYS_fdatasync);
      break;
    case SyscallFault::Call::Rename:
#ifdef SYS_rename
      b.always(SYS_rename);
#endif
#ifdef SYS_renameat
      b.always(SYS_renameat);
#endif
      b.always(SYS_renameat2);
      break;
  }
  sock_fprog prog = b.program();
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return false;
  return prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &prog) == 0;
}

// In the restarted test binary (before main and before any test runs): install the filter and
// become the program under test. glibc hands argc, argv and envp to constructors.
__attribute__((constructor)) void becomeFaultedProgram(int argc, char** argv, char** envp) {
  const char* exec = std::getenv(kExecVar);
  const char* fault = std::getenv(kFaultVar);
  if (exec == nullptr || fault == nullptr) return;
  int call = 0, err = 0;
  if (std::sscanf(fault, "%d:%d", &call, &err) != 2 ||
      !installFilter(static_cast<SyscallFault::Call>(call), err)) {
    (void)!write(2, kSyscallFaultsUnavailable, std::strlen(kSyscallFaultsUnavailable));
    _exit(125);
  }
  std::vector<char*> args{const_cast<char*>(exec)};
  for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
  args.push_back(nullptr);
  std::vector<char*> env;
  for (char** e = envp; *e != nullptr; ++e)
    if (std::strncmp(*e, "KORVANE_TEST_FAULT", 18) != 0) env.push_back(*e);
  env.push_back(nullptr);
  execve(exec, args.data(), env.data());
  _exit(127);
}

std::string selfPath() {
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) throw std::runtime_error("cannot find the test binary (/proc/self/exe)");
  return std::string(buf, static_cast<size_t>(n));
}

}  // namespace

bool injectableHere(const SyscallFault& fault) {
#ifdef KORVANE_SANITIZED
  return fault.call != SyscallFault::Call::Write;
#else
  (void)fault;
  return true;
#endif
}

testing::BinaryResult runWithSyscallFault(const SyscallFault& fault, testing::BinaryRun run) {
  if (run.program.empty()) throw std::runtime_error("runWithSyscallFault: no program given");
  run.env[kExecVar] = run.program;
  run.env[kFaultVar] =
      std::to_string(static_cast<int>(fault.call)) + ":" + std::to_string(fault.err);
  run.program = selfPath();
  return testing::runBinary(run);
}

std::string describe(const SyscallFault& fault) {
  static const char* const names[] = {"open-for-write", "write", "fsync", "rename"};
  return std::string(names[static_cast<int>(fault.call)]) + " " + strerrorname_np(fault.err);
}

}  // namespace korvane::test
