// The seccomp filter behind testing/syscall_faults.h: makes one kind of file-system call of
// this process (and of every program it then executes) fail with a chosen errno. Header-only
// and free of the project's libraries, so that a cross build can also compile it for the build
// machine (testing/native/fault_exec.cpp).
#pragma once

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

namespace korvane::test {

enum class FaultCall {
  OpenForWrite,  // open/openat/creat asking for write access or creation
  Write,         // write/pwrite/writev on any descriptor above standard error
  Fsync,         // fsync and fdatasync (files and folders)
  Rename,        // rename/renameat/renameat2
};

// What the program that was to install the filter writes on standard error (exit status 125)
// when this kernel or emulator refuses it.
inline constexpr const char* kSyscallFaultsUnavailable = "syscall faults unavailable\n";

namespace fault_filter {

#if defined(__x86_64__)
inline constexpr unsigned kArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
inline constexpr unsigned kArch = AUDIT_ARCH_AARCH64;
#elif defined(__arm__)
inline constexpr unsigned kArch = AUDIT_ARCH_ARM;
#else
inline constexpr unsigned kArch = 0;
#endif

constexpr unsigned argOffset(int i) {
  return static_cast<unsigned>(offsetof(seccomp_data, args) + i * sizeof(__u64));
}

// One block per system call: "if nr == X [and the condition holds] fail with errno".
class Builder {
 public:
  explicit Builder(int err)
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
    add(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, argOffset(arg)));
    add(BPF_JUMP(jump, k, 0, 1));
    add(BPF_STMT(BPF_RET | BPF_K, fail_));
  }
  void loadNr() { add(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr))); }
  void add(sock_filter f) { code_.push_back(f); }

  unsigned fail_;
  std::vector<sock_filter> code_;
};

}  // namespace fault_filter

// Installs the filter; false when this kernel (or an emulator, which will not let the program
// it runs filter the emulator's own calls) refuses it.
inline bool installFaultFilter(FaultCall call, int err) {
  if (fault_filter::kArch == 0) return false;
  fault_filter::Builder b(err);
  switch (call) {
    case FaultCall::OpenForWrite: {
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
    case FaultCall::Write:
      for (long nr : {long{SYS_write}, long{SYS_pwrite64}, long{SYS_writev}, long{SYS_pwritev}})
        b.argAtLeast(nr, 0, 3);
      break;
    case FaultCall::Fsync:
      b.always(SYS_fsync);
      b.always(SYS_fdatasync);
      break;
    case FaultCall::Rename:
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

// The fault as text, "CALL:ERRNO", for handing it to another program.
inline std::string faultText(FaultCall call, int err) {
  return std::to_string(static_cast<int>(call)) + ":" + std::to_string(err);
}

// Installs the filter that faultText described; false also for a text that describes none.
inline bool installFaultFilter(const char* text) {
  int call = 0, err = 0;
  if (std::sscanf(text, "%d:%d", &call, &err) != 2 || call < 0 ||
      call > static_cast<int>(FaultCall::Rename))
    return false;
  return installFaultFilter(static_cast<FaultCall>(call), err);
}

}  // namespace korvane::test
