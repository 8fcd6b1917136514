# ada (2.7.8), the WHATWG URL parser, built for the target from the sources
# that scripts/setup unpacks from Debian's nodejs source package. Every URL the
# program reads goes through it.
if(NOT EXISTS ${ADA_SOURCE_DIR}/src/ada.cpp)
  message(FATAL_ERROR "ada's sources are missing in ${ADA_SOURCE_DIR}: run scripts/setup")
endif()
# src/ada.cpp is the library's single translation unit: it includes the rest.
add_library(ada STATIC ${ADA_SOURCE_DIR}/src/ada.cpp)
target_include_directories(ada SYSTEM PUBLIC ${ADA_SOURCE_DIR}/include)
target_include_directories(ada PRIVATE ${ADA_SOURCE_DIR}/src)
# Third-party code: its warnings are not ours to fix. The program parses a
# handful of URLs, so the parser is built for size (about 200 KB less than -O3).
target_compile_options(ada PRIVATE -w -Os)
# The web-platform tests' URL table that ships with it, for the tests.
set(ADA_URLTESTDATA ${ADA_SOURCE_DIR}/tests/wpt/urltestdata.json)
