# The korvanectl that the end-to-end tests run. In a cross build it is a target binary, which
# this machine starts through the emulator: a small script stands in for it, so that the
# tests (and any process they start) can exec it like a native program. The script is named
# korvanectl, in a folder of its own, for tests that find the program through PATH.
set(KORVANECTL_TEST_BIN "$<TARGET_FILE:korvanectl>")
# ctest's limit for one end-to-end test, in seconds: four times longer under the emulator,
# where the program, the test and its fake servers all run several times slower.
set(KORVANE_E2E_TEST_TIMEOUT 120)
if(CMAKE_CROSSCOMPILING AND CMAKE_CROSSCOMPILING_EMULATOR)
  math(EXPR KORVANE_E2E_TEST_TIMEOUT "${KORVANE_E2E_TEST_TIMEOUT} * 4")
  list(JOIN CMAKE_CROSSCOMPILING_EMULATOR " " _korvane_emulator)
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/emulated/korvanectl
    CONTENT "#!/bin/sh\nexec ${_korvane_emulator} \"$<TARGET_FILE:korvanectl>\" \"$@\"\n"
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                     WORLD_READ WORLD_EXECUTE)
  set(KORVANECTL_TEST_BIN ${CMAKE_BINARY_DIR}/emulated/korvanectl)
  # Tests that exec another target program themselves (testing/emulator.h) put the emulator
  # in front of it, so no binfmt_misc registration is needed.
  set_property(SOURCE ${CMAKE_SOURCE_DIR}/testing/emulator.cpp APPEND PROPERTY
               COMPILE_DEFINITIONS KORVANE_TARGET_EMULATOR="${_korvane_emulator}")

  # The disk-fault tests' seccomp filter must act on the calls the emulator makes for the
  # program, and the emulator refuses a filter from the program it runs: a small helper built
  # for this machine installs it and then starts the emulated korvanectl (testing/native/).
  find_program(KORVANE_BUILD_CXX NAMES c++ g++ REQUIRED)
  set(_korvane_fault_exec ${CMAKE_BINARY_DIR}/native/korvane-fault-exec)
  add_custom_command(OUTPUT ${_korvane_fault_exec}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/native
    COMMAND ${KORVANE_BUILD_CXX} -std=c++20 -O2 -Wall -Wextra -I${CMAKE_SOURCE_DIR}
            -o ${_korvane_fault_exec} ${CMAKE_SOURCE_DIR}/testing/native/fault_exec.cpp
    DEPENDS ${CMAKE_SOURCE_DIR}/testing/native/fault_exec.cpp
            ${CMAKE_SOURCE_DIR}/testing/fault_filter.h
    COMMENT "Building korvane-fault-exec for the build machine" VERBATIM)
  add_custom_target(korvane_fault_exec DEPENDS ${_korvane_fault_exec})
  add_dependencies(e2e_tests korvane_fault_exec)
  set_property(SOURCE ${CMAKE_SOURCE_DIR}/testing/syscall_faults.cpp APPEND PROPERTY
               COMPILE_DEFINITIONS KORVANE_NATIVE_FAULT_EXEC="${_korvane_fault_exec}")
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
