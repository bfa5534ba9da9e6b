# The tests of the maker's services: the web request, the update check and its store, the
# machine id, the feedback, the about window's rules. Included by tests/CMakeLists.txt.
#
# The web service is played on 127.0.0.1 by cpp-httplib. Natively the servers run inside the
# test programs. Debian's cpp-httplib is a Linux library, so for the Windows build a native
# server program is compiled with the build machine's compiler and started by CTest before the
# tests that need it (fixture fw_scenarios); the tests find its ports in a file.

if(WIN32)
  add_library(fw_service_test_support STATIC support/scenario_ports_win32.cpp
    support/test_store_win32.cpp)
  target_link_libraries(fw_service_test_support PUBLIC fw_app fw_services PRIVATE fw_warnings)
else()
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
  find_package(OpenSSL REQUIRED COMPONENTS Crypto)
  add_library(fw_service_test_support STATIC support/service_server.cpp
    support/scenario_ports_linux.cpp support/test_store_linux.cpp)
  target_link_libraries(fw_service_test_support PUBLIC fw_app fw_services PkgConfig::HTTPLIB OpenSSL::Crypto
    PRIVATE fw_warnings)
  # The same servers as a program, so that one can try the window against them by hand.
  add_executable(fw_scenario_server support/scenario_server_main.cpp)
  target_link_libraries(fw_scenario_server PRIVATE fw_service_test_support fw_warnings)
endif()
target_include_directories(fw_service_test_support PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})

set(FW_MAKER_TESTS services/service_request_tests.cpp services/update_store_tests.cpp
  services/services_system_tests.cpp
  services/about_model_tests.cpp)
if(WIN32)
  list(APPEND FW_MAKER_TESTS services/services_win32_tests.cpp)
else()
  list(APPEND FW_MAKER_TESTS services/update_check_tests.cpp services/feedback_tests.cpp
    services/services_linux_tests.cpp)
endif()
add_executable(fw_maker_services_tests ${FW_MAKER_TESTS})
target_link_libraries(fw_maker_services_tests PRIVATE fw_service_test_support fw_test_support
  fw_warnings)

set(FW_SCENARIO_PORT_FILE ${CMAKE_CURRENT_BINARY_DIR}/scenario-ports.txt)
if(WIN32)
  # The native server: built by the build machine's compiler, started and stopped by CTest.
  find_program(FW_HOST_CXX NAMES g++ c++ REQUIRED)
  set(FW_SCENARIO_SERVER ${CMAKE_CURRENT_BINARY_DIR}/scenario-server-native)
  set(FW_SCENARIO_SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/support/service_server.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/support/scenario_server_main.cpp)
  add_custom_command(OUTPUT ${FW_SCENARIO_SERVER}
    COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/support/build_scenario_server.sh ${FW_HOST_CXX}
            ${CMAKE_CURRENT_SOURCE_DIR} ${FW_SCENARIO_SERVER}
    DEPENDS ${FW_SCENARIO_SOURCES} ${CMAKE_CURRENT_SOURCE_DIR}/support/service_server.h
    COMMENT "Scenario server for the tests under Wine (native)")
  add_custom_target(fw_scenario_server ALL DEPENDS ${FW_SCENARIO_SERVER})
  add_dependencies(fw_maker_services_tests fw_scenario_server)
  add_test(NAME scenario_server_start
    COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/support/start_scenario_server.sh ${FW_SCENARIO_SERVER}
            ${FW_SCENARIO_PORT_FILE})
  set_tests_properties(scenario_server_start PROPERTIES FIXTURES_SETUP fw_scenarios TIMEOUT 30
    LABELS scenario-server)
  add_test(NAME scenario_server_stop
    COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/support/start_scenario_server.sh --stop
            ${FW_SCENARIO_PORT_FILE})
  set_tests_properties(scenario_server_stop PROPERTIES FIXTURES_CLEANUP fw_scenarios TIMEOUT 30
    LABELS scenario-server)
  set(FW_SCENARIO_TEST_PROPERTIES FIXTURES_REQUIRED fw_scenarios
    ENVIRONMENT FW_SCENARIO_PORTS=${FW_SCENARIO_PORT_FILE})
  set(label integration-services-wine)
else()
  set(FW_SCENARIO_TEST_PROPERTIES)
  set(label integration-services)
endif()
gtest_discover_tests(fw_maker_services_tests DISCOVERY_MODE PRE_TEST NO_PRETTY_VALUES
  DISCOVERY_TIMEOUT 120 PROPERTIES TIMEOUT 90 LABELS ${label} ${FW_SCENARIO_TEST_PROPERTIES})
