// What the program was built for and with, fixed at compile time.
#include "registration/client.h"

#include <version>

// Two levels are needed so that a macro argument is expanded before it is stringized:
// KORVANE_STR(_GLIBCXX_RELEASE) yields the number, not the macro's name.
#define KORVANE_STR2(x) #x
#define KORVANE_STR(x) KORVANE_STR2(x)

namespace korvane {

// Chosen from the compiler's predefined target macros; the first match wins, so each little-endian
// check must come before its plain form.
std::string_view buildArch() {
#if defined(__aarch64__)
  return "arm64";
#elif defined(__arm__)
  return "arm";
#elif defined(__x86_64__)
  return "amd64";
#elif defined(__i386__)
  return "386";
#elif defined(__riscv) && __riscv_xlen == 64
  return "riscv64";
#elif defined(__powerpc64__) && defined(__LITTLE_ENDIAN__)
  return "ppc64le";
#elif defined(__powerpc64__)
  return "ppc64";
#elif defined(__s390x__)
  return "s390x";
#elif defined(__loongarch64)
  return "loong64";
#elif defined(__mips64) && defined(__MIPSEL__)
  return "mips64le";
#elif defined(__mips64)
  return "mips64";
#elif defined(__mips__) && defined(__MIPSEL__)
  return "mipsle";
#elif defined(__mips__)
  return "mips";
#else
  return "unknown";
#endif
}

// One string literal joined from adjacent literals at compile time, so the returned view refers to
// static storage.
std::string_view buildRuntimeVersion() {
  return
#if defined(__clang__)
      "clang " __clang_version__
#elif defined(__GNUC__)
      "g++ " __VERSION__
#else
      "c++"
#endif
#if defined(_GLIBCXX_RELEASE)
      " libstdc++ " KORVANE_STR(_GLIBCXX_RELEASE) " (" KORVANE_STR(__GLIBCXX__) ")"
#elif defined(_LIBCPP_VERSION)
      " libc++ " KORVANE_STR(_LIBCPP_VERSION)
#endif
      ;
}

}  // namespace korvane
