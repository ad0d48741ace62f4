# Test executables: one per library, GoogleTest with CTest discovery.
enable_testing()
include(GoogleTest)

set(TEST_ROOT ${CMAKE_SOURCE_DIR}/tests)

# Every test runs with a home of its own below the build tree (tests/support/with-own-home): a
# test's command starts with ${WITH_OWN_HOME}; add_gtest sees to it for its programs.
set(WITH_OWN_HOME ${TEST_ROOT}/support/with-own-home ${CMAKE_BINARY_DIR}/test-homes)

# add_gtest(<target> [QT_MAIN] [ONE_PROCESS] [ALONE] SOURCES <files...> LIBRARIES <targets...> [ENVIRONMENT <VAR=value...>])
# QT_MAIN runs the tests inside a QApplication (offscreen), for signal spies and event loops.
# ONE_PROCESS runs the whole executable as one CTest test, so a suite-wide fixture (a server
# started in SetUpTestSuite) starts once instead of once per test.
# ALONE runs each of its tests with no other test beside it: tests of a sound device's own
# timing, which a machine busy with the other tests starves of the processor now and then.
# Every test runs with a pinned time zone and locale.
function(add_gtest target)
  cmake_parse_arguments(ARG "QT_MAIN;ONE_PROCESS;ALONE" "" "SOURCES;LIBRARIES;ENVIRONMENT" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  # Paths to the tree's files and the build's outputs come from test_paths (tests/support/TestPaths.h),
  # the time left for the test's waits from test_deadline (tests/support/TestDeadline.h).
  target_link_libraries(${target} PRIVATE ${ARG_LIBRARIES} test_paths test_deadline GTest::gtest GTest::gmock)
  if(ARG_QT_MAIN)
    target_link_libraries(${target} PRIVATE qt_test_main)
  else()
    target_link_libraries(${target} PRIVATE test_main)
  endif()
  if(ARG_ONE_PROCESS)
    math(EXPR limit "600 * ${ZINDLE_TEST_TIME_FACTOR}")
  else()
    math(EXPR limit "120 * ${ZINDLE_TEST_TIME_FACTOR}")
  endif()
  set(properties TIMEOUT ${limit})
  if(ARG_ALONE)
    list(APPEND properties RUN_SERIAL TRUE)
  endif()
  # The limit is told to the test too, so that its waits end in time for it to fail by itself.
  set(environment
    "TZ=UTC;LC_ALL=C.UTF-8;QT_QPA_PLATFORM=offscreen;QT_QUICK_BACKEND=software;ZINDLE_TEST_LIMIT_S=${limit};${ZINDLE_SANITIZER_ENVIRONMENT};${ARG_ENVIRONMENT}")
  # Also when the tests are listed at build time.
  set_property(TARGET ${target} PROPERTY CROSSCOMPILING_EMULATOR ${WITH_OWN_HOME})
  if(ARG_ONE_PROCESS)
    add_test(NAME ${target} COMMAND ${target})
    set_tests_properties(${target} PROPERTIES ${properties} ENVIRONMENT "${environment}")
  else()
    # A list-valued ENVIRONMENT does not survive gtest_discover_tests (each entry becomes a
    # property argument of its own), so discovered tests start through env with the variables.
    set_property(TARGET ${target} APPEND PROPERTY CROSSCOMPILING_EMULATOR env ${environment})
    gtest_discover_tests(${target}
      DISCOVERY_TIMEOUT 60
      PROPERTIES ${properties})
  endif()
endfunction()
