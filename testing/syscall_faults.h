// Runs korvanectl with one kind of file-system call failing with a chosen errno, to show what
// the program does when the disk is full, read-only or forbidden. A seccomp filter does the
// failing, so no library is preloaded and the sanitizer builds work alike: the test binary
// starts itself again, installs the filter, and then executes korvanectl in its place.
//
//   auto r = runWithSyscallFault({SyscallFault::Call::Rename, EROFS}, run);
//   if (r.err == kSyscallFaultsUnavailable) GTEST_SKIP() << ...;
#pragma once

#include <string>

#include "testing/run_binary.h"

namespace korvane::test {

struct SyscallFault {
  enum class Call {
    OpenForWrite,  // open/openat/creat asking for write access or creation
    Write,         // write/pwrite/writev on any descriptor above standard error
    Fsync,         // fsync and fdatasync (files and folders)
    Rename,        // rename/renameat/renameat2
  };
  Call call;
  int err;  // the errno the call fails with
};

// What the child writes on standard error (exit status 125) when this kernel or emulator
// cannot install the filter.
inline constexpr const char* kSyscallFaultsUnavailable = "syscall faults unavailable\n";

// False for the faults this build cannot inject: the sanitizer runtime probes memory by
// write() on a pipe of its own and stops when that write fails, so failing writes cannot be
// told apart from it there.
bool injectableHere(const SyscallFault& fault);

// Runs `run` under the fault; run.program must name the program (KORVANECTL_BIN in e2e tests).
testing::BinaryResult runWithSyscallFault(const SyscallFault& fault, testing::BinaryRun run);

// A short name for messages: "rename EROFS".
std::string describe(const SyscallFault& fault);

}  // namespace korvane::test
