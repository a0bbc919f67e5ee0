# yaml-cpp for a Debian multiarch cross build.
# Debian's libyaml-cpp-dev is not co-installable across architectures, so a build machine keeps
# the host's one (headers, which are the same on every architecture) and installs only the
# target's runtime package, libyaml-cpp0.7:<arch>. This file builds the imported target from
# those two. When the target's own -dev package is installed, its config file is used instead.
set(_korvane_yaml_real "/usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/cmake/yaml-cpp/yaml-cpp-config.cmake")
if(EXISTS "${_korvane_yaml_real}")
  include("${_korvane_yaml_real}")
  return()
endif()

file(GLOB _korvane_yaml_libs "/usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/libyaml-cpp.so.*")
set(_korvane_yaml_real_libs "")
foreach(_lib IN LISTS _korvane_yaml_libs)
  file(REAL_PATH "${_lib}" _lib)
  list(APPEND _korvane_yaml_real_libs "${_lib}")
endforeach()
list(REMOVE_DUPLICATES _korvane_yaml_real_libs)
set(_korvane_yaml_libs "${_korvane_yaml_real_libs}")
list(LENGTH _korvane_yaml_libs _korvane_yaml_count)
if(NOT _korvane_yaml_count EQUAL 1 OR NOT EXISTS /usr/include/yaml-cpp/yaml.h)
  set(yaml-cpp_FOUND FALSE)
  set(yaml-cpp_NOT_FOUND_MESSAGE
      "need libyaml-cpp0.7:<arch> and the host's libyaml-cpp-dev (found: ${_korvane_yaml_libs})")
  return()
endif()

if(NOT TARGET yaml-cpp)
  add_library(yaml-cpp SHARED IMPORTED)
  set_target_properties(yaml-cpp PROPERTIES
    IMPORTED_LOCATION "${_korvane_yaml_libs}"
    INTERFACE_INCLUDE_DIRECTORIES /usr/include)
endif()
set(YAML_CPP_LIBRARIES yaml-cpp)
set(yaml-cpp_FOUND TRUE)
