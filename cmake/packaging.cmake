# Debian package: the binary, shell completion scripts and a man page made by running the
# built binary (through the emulator in a cross build), the example repository, the optional
# sync service and timer. Enabled with -DKORVANE_PACKAGE=ON; `cpack` then writes the .deb.
option(KORVANE_PACKAGE "Generate and install the completion scripts, man page and package files" OFF)
if(NOT KORVANE_PACKAGE)
  return()
endif()

set(_pkg_out ${CMAKE_BINARY_DIR}/package)
set(_pkg_src ${CMAKE_SOURCE_DIR}/packaging)
file(MAKE_DIRECTORY ${_pkg_out})
set(_pkg_run ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:korvanectl>)
set(_pkg_capture_script ${CMAKE_SOURCE_DIR}/cmake/run-captured.cmake)

set(_pkg_files "")
foreach(shell bash zsh fish)
  add_custom_command(OUTPUT ${_pkg_out}/completion.${shell}
    COMMAND ${CMAKE_COMMAND} "-DCMD=${_pkg_run};completion;${shell}"
            -DOUT=${_pkg_out}/completion.${shell} -P ${_pkg_capture_script}
    DEPENDS korvanectl ${_pkg_capture_script}
    COMMENT "Generating the ${shell} completion script" VERBATIM)
  list(APPEND _pkg_files ${_pkg_out}/completion.${shell})
endforeach()

add_custom_command(OUTPUT ${_pkg_out}/korvanectl.1.gz
  COMMAND ${CMAKE_COMMAND}
          "-DCMD=${_pkg_src}/gen-manpage.sh;${PROJECT_VERSION};${_pkg_run}"
          -DOUT=${_pkg_out}/korvanectl.1.gz -DGZIP=ON -P ${_pkg_capture_script}
  DEPENDS korvanectl ${_pkg_src}/gen-manpage.sh ${_pkg_capture_script}
  COMMENT "Generating the man page from the command tree" VERBATIM)
list(APPEND _pkg_files ${_pkg_out}/korvanectl.1.gz)

configure_file(${_pkg_src}/changelog.in ${_pkg_out}/changelog @ONLY)
add_custom_command(OUTPUT ${_pkg_out}/changelog.gz
  COMMAND ${CMAKE_COMMAND} "-DCMD=cat;${_pkg_out}/changelog" -DOUT=${_pkg_out}/changelog.gz
          -DGZIP=ON -P ${_pkg_capture_script}
  DEPENDS ${_pkg_out}/changelog VERBATIM)
list(APPEND _pkg_files ${_pkg_out}/changelog.gz)

add_custom_target(package_files ALL DEPENDS ${_pkg_files})

install(FILES ${_pkg_out}/completion.bash DESTINATION share/bash-completion/completions
        RENAME korvanectl)
install(FILES ${_pkg_out}/completion.zsh DESTINATION share/zsh/vendor-completions
        RENAME _korvanectl)
install(FILES ${_pkg_out}/completion.fish DESTINATION share/fish/vendor_completions.d
        RENAME korvanectl.fish)
install(FILES ${_pkg_out}/korvanectl.1.gz DESTINATION share/man/man1)
install(FILES ${_pkg_src}/copyright ${_pkg_out}/changelog.gz DESTINATION share/doc/korvanectl)
if(EXISTS ${CMAKE_SOURCE_DIR}/examples/repo)
  install(DIRECTORY ${CMAKE_SOURCE_DIR}/examples/repo DESTINATION share/doc/korvanectl/examples)
else()
  message(WARNING "examples/repo is missing: the package will not contain the example repository")
endif()
# Shipped, not enabled: `systemctl enable --now korvanectl-sync.timer` turns periodic sync on.
install(FILES ${_pkg_src}/korvanectl-sync.service ${_pkg_src}/korvanectl-sync.timer
        DESTINATION /lib/systemd/system)

# The package's architecture: the cross toolchain names it, else this machine's.
if(KORVANE_DEB_ARCH)
  set(_pkg_arch ${KORVANE_DEB_ARCH})
else()
  execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE _pkg_arch
                  OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME korvanectl)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "korvane developers <devices@korvane.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "command-line agent of a korvane IoT device")
set(CPACK_PACKAGE_DESCRIPTION
  "korvanectl registers the device with the registration API (onboard, verify,
revoke) and keeps it in step with its folder of a Gitea repository (sync,
app sync): the device's config.yaml, each application's configuration file or
folder, and the skill folders. One command per run; nothing stays resident.
A systemd timer for periodic sync is included and left disabled.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${_pkg_arch})
set(CPACK_DEBIAN_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# libcurl is loaded at run time (dlopen), so dpkg-shlibdeps cannot see it.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libcurl4")
# dpkg-shlibdeps looks for the target's libraries in its multiarch folders.
configure_file(${CMAKE_SOURCE_DIR}/cmake/cpack-project.cmake.in
               ${CMAKE_BINARY_DIR}/cpack-project.cmake @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_BINARY_DIR}/cpack-project.cmake)
set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_BINARY_DIR}/deb)
include(CPack)
