# The korvanectl that the end-to-end tests run. In a cross build it is a target binary, which
# this machine starts through the emulator: a small script stands in for it, so that the
# tests (and any process they start) can exec it like a native program.
set(KORVANECTL_TEST_BIN "$<TARGET_FILE:korvanectl>")
if(CMAKE_CROSSCOMPILING AND CMAKE_CROSSCOMPILING_EMULATOR)
  list(JOIN CMAKE_CROSSCOMPILING_EMULATOR " " _korvane_emulator)
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/korvanectl-emulated
    CONTENT "#!/bin/sh\nexec ${_korvane_emulator} \"$<TARGET_FILE:korvanectl>\" \"$@\"\n"
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                     WORLD_READ WORLD_EXECUTE)
  set(KORVANECTL_TEST_BIN ${CMAKE_BINARY_DIR}/korvanectl-emulated)
endif()
