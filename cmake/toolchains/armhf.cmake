# 32-bit ARM, hard float (Debian armhf): the boards the program ships on.
#   cmake -S . -B build-armhf -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/armhf.cmake
set(KORVANE_TRIPLET arm-linux-gnueabihf)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(KORVANE_QEMU qemu-arm)
set(KORVANE_DEB_ARCH armhf)
# -D_FILE_OFFSET_BITS=64: 64-bit off_t and ino_t, so stat() and readdir() work on large files
# and on file systems with 64-bit inode numbers or directory offsets (ext4 hashes, XFS).
# -Wno-psabi: the "parameter passing changed in GCC 7.1" notes; no object here predates it.
set(CMAKE_CXX_FLAGS_INIT "-D_FILE_OFFSET_BITS=64 -Wno-psabi")
include(${CMAKE_CURRENT_LIST_DIR}/debian-multiarch.cmake)
