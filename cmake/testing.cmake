include(GoogleTest)

# corvindle_add_gtest(name SOURCES ... LIBS ... [TIMEOUT seconds] [LABELS ...]
#                     [RESOURCE_LOCK ...] [FIXTURES_REQUIRED ...]
#                     [LOCK_MATCHING regex lock...])
# A GoogleTest executable run under Wine. Discovery happens when ctest runs,
# so building needs no Wine prefix. LOCK_MATCHING gives the tests whose names
# match `regex` these locks besides RESOURCE_LOCK's.
#
# The properties are set by a script of ours that ctest runs after discovery,
# not through gtest_discover_tests' PROPERTIES: that takes one flat list of
# names and values, where an empty value vanishes (its name then takes the
# next name as its value) and a value of several items splits into names.
function(corvindle_add_gtest name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;LABELS;RESOURCE_LOCK;FIXTURES_REQUIRED;LOCK_MATCHING" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  # Every test program links what the tests share (tests/support/), as it
  # links GoogleTest.
  target_link_libraries(${name} PRIVATE ${T_LIBS} corvindle_test_support GTest::gtest GTest::gtest_main GTest::gmock)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  # The names of the tests found, set in ctest's scope by the discovery.
  set(tests ${name}_TESTS)
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/tests
    TEST_LIST ${tests})

  set(props "TIMEOUT ${T_TIMEOUT}")
  foreach(prop LABELS RESOURCE_LOCK FIXTURES_REQUIRED)
    if(T_${prop})
      string(APPEND props " ${prop} [==[${T_${prop}}]==]")
    endif()
  endforeach()
  # Not set when the executable is not built yet (the discovery reports that).
  set(script "if(${tests})\n  set_tests_properties(\${${tests}} PROPERTIES ${props})\n")
  if(T_LOCK_MATCHING)
    list(POP_FRONT T_LOCK_MATCHING pattern)
    if(NOT T_LOCK_MATCHING)
      message(FATAL_ERROR "corvindle_add_gtest(${name}): LOCK_MATCHING needs a pattern and a lock")
    endif()
    set(locks ${T_RESOURCE_LOCK} ${T_LOCK_MATCHING})
    string(APPEND script
      "  foreach(test IN LISTS ${tests})\n"
      "    if(test MATCHES [==[${pattern}]==])\n"
      "      set_tests_properties(\"\${test}\" PROPERTIES RESOURCE_LOCK [==[${locks}]==])\n"
      "    endif()\n"
      "  endforeach()\n")
  endif()
  string(APPEND script "endif()\n")
  set(file ${CMAKE_CURRENT_BINARY_DIR}/${name}_properties.cmake)
  file(WRITE ${file} "${script}")
  # After the discovery's own file, which comes first in the list.
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${file})
endfunction()
