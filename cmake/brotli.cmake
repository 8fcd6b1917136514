# Brotli's reference decoder (1.0.9), built for the target from the sources
# that scripts/setup unpacks from Debian's source package. Only the decoder:
# the page files are compressed on the build machine by Debian's brotli.
if(NOT EXISTS ${BROTLI_SOURCE_DIR}/c/include/brotli/decode.h)
  message(FATAL_ERROR "Brotli's sources are missing in ${BROTLI_SOURCE_DIR}: run scripts/setup")
endif()
file(GLOB BROTLI_DEC_SOURCES CONFIGURE_DEPENDS
  ${BROTLI_SOURCE_DIR}/c/common/*.c
  ${BROTLI_SOURCE_DIR}/c/dec/*.c)
add_library(brotlidec STATIC ${BROTLI_DEC_SOURCES})
target_include_directories(brotlidec SYSTEM PUBLIC ${BROTLI_SOURCE_DIR}/c/include)
# Third-party code: its warnings are not ours to fix.
target_compile_options(brotlidec PRIVATE -w)
