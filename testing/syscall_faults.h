// Runs korvanectl with one kind of file-system call failing with a chosen errno, to show what
// the program does when the disk is full, read-only or forbidden. A seccomp filter does the
// failing, so no library is preloaded and the sanitizer builds work alike: the test binary
// starts itself again, installs the filter, and then executes korvanectl in its place. (Under
// an emulator a helper built for the build machine does that; see testing/fault_filter.h.)
//
//   auto r = runWithSyscallFault({SyscallFault::Call::Rename, EROFS}, run);
//   if (r.err == kSyscallFaultsUnavailable) GTEST_SKIP() << ...;
#pragma once

#include <string>

#include "testing/fault_filter.h"
#include "testing/run_binary.h"

namespace korvane::test {

struct SyscallFault {
  using Call = FaultCall;
  Call call;
  int err;  // the errno the call fails with
};

// False for the faults this build cannot inject: the sanitizer runtime probes memory by
// write() on a pipe of its own and stops when that write fails, so failing writes cannot be
// told apart from it there.
bool injectableHere(const SyscallFault& fault);

// Runs `run` under the fault; run.program must name the program, one this machine can exec
// (KORVANECTL_BIN in e2e tests).
testing::BinaryResult runWithSyscallFault(const SyscallFault& fault, testing::BinaryRun run);

// A short name for messages: "rename EROFS".
std::string describe(const SyscallFault& fault);

}  // namespace korvane::test
