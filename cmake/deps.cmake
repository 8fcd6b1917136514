# Third-party pieces, all installed from Debian's packages by scripts/setup.

# nlohmann/json: header only. Only its own folder goes on the cross include
# path; /usr/include as a whole would shadow the mingw headers.
set(CORVINDLE_DEPS_INCLUDE ${CMAKE_BINARY_DIR}/deps/include)
if(NOT EXISTS /usr/include/nlohmann/json.hpp)
  message(FATAL_ERROR "nlohmann/json.hpp is missing: run scripts/setup")
endif()
file(MAKE_DIRECTORY ${CORVINDLE_DEPS_INCLUDE})
file(CREATE_LINK /usr/include/nlohmann ${CORVINDLE_DEPS_INCLUDE}/nlohmann SYMBOLIC)
add_library(nlohmann_json INTERFACE)
target_include_directories(nlohmann_json SYSTEM INTERFACE ${CORVINDLE_DEPS_INCLUDE})

# GoogleTest, built from Debian's sources with the cross compiler.
set(GOOGLETEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources")
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(${GOOGLETEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/deps/googletest EXCLUDE_FROM_ALL SYSTEM)

# Brotli's reference decoder sources (unpacked by scripts/setup from Debian's
# source package).
set(BROTLI_SOURCE_DIR ${CMAKE_SOURCE_DIR}/build/deps/brotli CACHE PATH "Brotli sources")
include(${CMAKE_CURRENT_LIST_DIR}/brotli.cmake)

# ada's sources (unpacked by scripts/setup from Debian's nodejs source package).
set(ADA_SOURCE_DIR ${CMAKE_SOURCE_DIR}/build/deps/ada CACHE PATH "ada sources")
include(${CMAKE_CURRENT_LIST_DIR}/ada.cmake)
