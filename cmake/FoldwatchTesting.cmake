# fw_add_gtest(<target> SOURCES ... LIBS ... LABELS ... [TIMEOUT s])
# One GoogleTest executable whose cases are registered with CTest one by one, each with a
# time-out and a label. The cases are listed when the tests run (PRE_TEST): under Wine the
# prefix may not exist yet at build time.
#
# CMake 3.25 drops the escaping of lists in PROPERTIES for PRE_TEST discovery, so the labels
# are joined into one ("unit-engine-wine"); `ctest -L engine` still selects by any of them.
function(fw_add_gtest target)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 60)
  endif()
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} fw_test_support fw_warnings)
  set(labels ${ARG_LABELS})
  if(CMAKE_CROSSCOMPILING)
    list(APPEND labels wine)
  endif()
  list(JOIN labels "-" label)
  gtest_discover_tests(${target}
    DISCOVERY_MODE PRE_TEST
    NO_PRETTY_VALUES
    DISCOVERY_TIMEOUT 120
    PROPERTIES TIMEOUT ${ARG_TIMEOUT} LABELS ${label})
endfunction()
