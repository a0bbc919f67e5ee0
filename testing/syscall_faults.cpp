#include "testing/syscall_faults.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace korvane::test {

namespace {

constexpr const char* kExecVar = "KORVANE_TEST_FAULT_EXEC";
constexpr const char* kFaultVar = "KORVANE_TEST_FAULT";

// In the restarted test binary (before main and before any test runs): install the filter and
// become the program under test. glibc hands argc, argv and envp to constructors.
__attribute__((constructor)) void becomeFaultedProgram(int argc, char** argv, char** envp) {
  const char* exec = std::getenv(kExecVar);
  const char* fault = std::getenv(kFaultVar);
  if (exec == nullptr || fault == nullptr) return;
  if (!installFaultFilter(fault)) {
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

[[maybe_unused]] std::string selfPath() {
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
#ifdef KORVANE_NATIVE_FAULT_EXEC
  // A cross build under an emulator: the native helper filters the calls the emulator makes
  // for the program (run.program is then the script that starts the program through it).
  run.args.insert(run.args.begin(), {faultText(fault.call, fault.err), run.program});
  run.program = KORVANE_NATIVE_FAULT_EXEC;
#else
  run.env[kExecVar] = run.program;
  run.env[kFaultVar] = faultText(fault.call, fault.err);
  run.program = selfPath();
#endif
  return testing::runBinary(run);
}

std::string describe(const SyscallFault& fault) {
  static const char* const names[] = {"open-for-write", "write", "fsync", "rename"};
  return std::string(names[static_cast<int>(fault.call)]) + " " + strerrorname_np(fault.err);
}

}  // namespace korvane::test
