// korvane-fault-exec CALL:ERRNO PROGRAM [ARG...]: installs the fault filter of
// testing/fault_filter.h on this machine's own system calls, then becomes PROGRAM.
//
// A cross build whose tests run under a user-mode emulator starts korvanectl through it: the
// emulator makes the program's file-system calls itself, as calls of the build machine, and
// refuses a filter from the program it runs. cmake/cross.cmake builds it with the build
// machine's compiler. Exit status 125 (with kSyscallFaultsUnavailable's text) when the filter
// cannot be installed, 127 when PROGRAM cannot be executed.
#include <unistd.h>

#include <cstring>

#include "testing/fault_filter.h"

int main(int argc, char** argv) {
  using korvane::test::kSyscallFaultsUnavailable;
  if (argc < 3) {
    static const char usage[] = "usage: korvane-fault-exec CALL:ERRNO PROGRAM [ARG...]\n";
    (void)!write(2, usage, sizeof usage - 1);
    return 2;
  }
  if (!korvane::test::installFaultFilter(argv[1])) {
    (void)!write(2, kSyscallFaultsUnavailable, std::strlen(kSyscallFaultsUnavailable));
    return 125;
  }
  execv(argv[2], argv + 2);
  return 127;
}
