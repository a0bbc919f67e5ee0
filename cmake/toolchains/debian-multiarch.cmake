# Shared part of the Debian cross toolchains. Expects KORVANE_TRIPLET (GNU triplet, also the
# multiarch folder name), CMAKE_SYSTEM_PROCESSOR and KORVANE_QEMU (the qemu-user program).
# Libraries come from Debian's multiarch packages of the target architecture, so the target's
# files live beside the host's: /usr/lib/<triplet>, /usr/include/<triplet>.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${KORVANE_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${KORVANE_TRIPLET}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${KORVANE_TRIPLET})

# Only the target's pkg-config files, never the host's.
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/${KORVANE_TRIPLET}/pkgconfig:/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

# Config-file shims for libraries whose -dev package cannot be installed for two
# architectures at once (see cmake/cross/).
list(PREPEND CMAKE_PREFIX_PATH "${CMAKE_CURRENT_LIST_DIR}/../cross")

# Target programs (tests, test discovery, the generated completion scripts and man page) run
# under qemu-user. The multiarch loader and libraries are where the target's own paths say, so
# qemu needs no library prefix.
find_program(KORVANE_QEMU_PROGRAM ${KORVANE_QEMU} REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${KORVANE_QEMU_PROGRAM})
