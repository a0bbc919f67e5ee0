# The korvanectl that the end-to-end tests run. In a cross build it is a target binary, which
# this machine starts through the emulator: a small script stands in for it, so that the
# tests (and any process they start) can exec it like a native program. The script is named
# korvanectl, in a folder of its own, for tests that find the program through PATH.
set(KORVANECTL_TEST_BIN "$<TARGET_FILE:korvanectl>")
if(CMAKE_CROSSCOMPILING AND CMAKE_CROSSCOMPILING_EMULATOR)
  list(JOIN CMAKE_CROSSCOMPILING_EMULATOR " " _korvane_emulator)
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/emulated/korvanectl
    CONTENT "#!/bin/sh\nexec ${_korvane_emulator} \"$<TARGET_FILE:korvanectl>\" \"$@\"\n"
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                     WORLD_READ WORLD_EXECUTE)
  set(KORVANECTL_TEST_BIN ${CMAKE_BINARY_DIR}/emulated/korvanectl)
endif()

# The architecture name korvanectl must report to the registration API for this target,
# from the build system's view of the target processor (checked by an e2e test).
set(_korvane_expected_arch "")
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64|ARM64)$")
  set(_korvane_expected_arch arm64)
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^arm")
  set(_korvane_expected_arch arm)
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|amd64|AMD64)$")
  set(_korvane_expected_arch amd64)
endif()
if(_korvane_expected_arch)
  target_compile_definitions(e2e_tests PRIVATE KORVANE_EXPECTED_ARCH="${_korvane_expected_arch}")
endif()
