# Shared compile settings and helpers for the subsystem libraries and tests.

add_library(lumanto_options INTERFACE)
target_compile_options(lumanto_options INTERFACE -Wall -Wextra -Wno-missing-field-initializers)
target_compile_definitions(lumanto_options INTERFACE ASIO_STANDALONE ASIO_NO_DEPRECATED)
if(LUMANTO_WERROR)
  target_compile_options(lumanto_options INTERFACE -Werror)
endif()
if(LUMANTO_SANITIZE)
  target_compile_options(lumanto_options INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(lumanto_options INTERFACE -fsanitize=address,undefined)
endif()

# lumanto_headers(<name> FOLDER <folder under src> [EXCLUDE <subfolder>...])
# An interface target <name>_headers that shows one layer's headers, and no
# other, under their usual names ("core/error.h"): a folder of the build tree
# holding a link to src/<folder>. A subfolder that is a library of its own
# (pdf/text under pdf) is left out of it, so that it is seen only by linking
# that library.
function(lumanto_headers name)
  cmake_parse_arguments(ARG "" "FOLDER" "EXCLUDE" ${ARGN})
  set(view ${CMAKE_BINARY_DIR}/layers/${name})
  set(link ${view}/${ARG_FOLDER})
  set(source ${CMAKE_SOURCE_DIR}/src/${ARG_FOLDER})
  get_filename_component(parent ${link} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  if(ARG_EXCLUDE)
    file(REMOVE ${link})
    file(MAKE_DIRECTORY ${link})
    # A new entry in the folder adds its link at the next configure.
    file(GLOB entries CONFIGURE_DEPENDS RELATIVE ${source} ${source}/*)
    foreach(entry ${entries})
      if(NOT entry IN_LIST ARG_EXCLUDE AND NOT entry STREQUAL "CMakeLists.txt")
        file(CREATE_LINK ${source}/${entry} ${link}/${entry} SYMBOLIC)
      endif()
    endforeach()
  else()
    if(NOT IS_SYMLINK ${link})
      file(REMOVE_RECURSE ${link})
    endif()
    file(CREATE_LINK ${source} ${link} SYMBOLIC)
  endif()
  add_library(${name}_headers INTERFACE)
  target_include_directories(${name}_headers INTERFACE ${view})
endfunction()

# lumanto_library(<name> SOURCES ... [DEPS ...] [FOLDER <folder>] [EXCLUDE ...])
# A static library of one layer or subsystem; every one is linked into the
# program. It sees its own folder's headers (FOLDER, by default the folder of
# its CMakeLists.txt) and those of the libraries it names in DEPS, nothing
# else: an include of a layer it does not depend on fails to compile.
function(lumanto_library name)
  cmake_parse_arguments(ARG "" "FOLDER" "SOURCES;DEPS;EXCLUDE" ${ARGN})
  if(NOT ARG_FOLDER)
    file(RELATIVE_PATH ARG_FOLDER ${CMAKE_SOURCE_DIR}/src ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  lumanto_headers(${name} FOLDER ${ARG_FOLDER} EXCLUDE ${ARG_EXCLUDE})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_link_libraries(${name} PUBLIC lumanto_options ${name}_headers ${ARG_DEPS})
  set_property(GLOBAL APPEND PROPERTY LUMANTO_LIBRARIES ${name})
endfunction()

# lumanto_test(<name> SOURCES ... [DEPS ...])
function(lumanto_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE lumanto_all lumanto_testing GTest::gtest_main GTest::gmock ${ARG_DEPS})
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60)
endfunction()
