# Instrumented builds, each in a build directory of its own (scripts/test --sanitize, --tsan,
# scripts/fuzz).
option(ZINDLE_SANITIZE "Build everything with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
# ThreadSanitizer cannot be combined with AddressSanitizer, hence a build of its own.
option(ZINDLE_TSAN "Build everything with ThreadSanitizer" OFF)
# The fuzz targets get libFuzzer's coverage themselves; this extends it to the libraries they call.
option(ZINDLE_FUZZ_COVERAGE "Give every library libFuzzer's coverage instrumentation (clang only)" OFF)

if(ZINDLE_SANITIZE)
  # Undefined behaviour stops the program, so a test cannot pass over it.
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
  # Line tables, inlined calls included, are what a report's stacks need; without the rest of the
  # debug information these builds compile about a seventh faster.
  add_compile_options(-g1)
endif()

if(ZINDLE_TSAN)
  if(ZINDLE_SANITIZE)
    message(FATAL_ERROR "ZINDLE_TSAN and ZINDLE_SANITIZE exclude each other")
  endif()
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

# What the sanitizers read at run time, given to every test program (cmake/Testing.cmake): to
# the tests, and to the listing of each program's tests, which runs while building.
if(ZINDLE_SANITIZE)
  # Leaks are suppressed by the library that allocated them (lsan-suppressions.txt). A leak
  # records only its allocating function: deeper frames would put the library that called our
  # code back on the stacks of our own leaks, and its pattern would hide them too.
  set(ZINDLE_SANITIZER_ENVIRONMENT
    "UBSAN_OPTIONS=print_stacktrace=1"
    "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/cmake/lsan-suppressions.txt:malloc_context_size=2:print_suppressions=0")
elseif(ZINDLE_TSAN)
  # A report fails the test (exit status 66) but the run goes on to show every race.
  set(ZINDLE_SANITIZER_ENVIRONMENT
    "TSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/cmake/tsan-suppressions.txt:second_deadlock_stack=1:print_suppressions=0")
endif()

# Libraries loaded at run time stay loaded in every program of the sanitizer build
# (tests/support/KeepLibrariesLoaded.c), so that a leak's stack names the library it came from.
# Called once every target exists: it reaches programs in every directory.
function(keep_libraries_loaded_in_programs)
  if(NOT ZINDLE_SANITIZE)
    return()
  endif()
  add_library(keep_libraries_loaded OBJECT ${CMAKE_SOURCE_DIR}/tests/support/KeepLibrariesLoaded.c)
  # Libraries loaded later find it only among the program's exported symbols.
  target_link_options(keep_libraries_loaded INTERFACE "LINKER:--export-dynamic-symbol=dlclose")
  set(directories ${CMAKE_SOURCE_DIR})
  while(directories)
    list(POP_FRONT directories directory)
    get_property(targets DIRECTORY ${directory} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      get_target_property(type ${target} TYPE)
      if(type STREQUAL "EXECUTABLE")
        target_link_libraries(${target} PRIVATE keep_libraries_loaded)
      endif()
    endforeach()
    get_property(subdirectories DIRECTORY ${directory} PROPERTY SUBDIRECTORIES)
    list(APPEND directories ${subdirectories})
  endwhile()
endfunction()

# Test time limits are multiplied by this. ThreadSanitizer makes the engine's code 5-15 times
# slower and each library it loads or unloads far slower still (libsrtp's start loads and drops
# NSS modules for every cipher: seconds there), so its calls end near the normal limit on a busy
# machine. AddressSanitizer makes a test that starts servers, signs in and sets up TLS and DTLS
# links 2-2.5 times slower on a busy machine, most of it in starting and handshaking, not in any
# one wait. The normal build keeps its limits.
if(ZINDLE_TSAN OR ZINDLE_SANITIZE)
  set(ZINDLE_TEST_TIME_FACTOR 3)
else()
  set(ZINDLE_TEST_TIME_FACTOR 1)
endif()

if(ZINDLE_FUZZ_COVERAGE)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "ZINDLE_FUZZ_COVERAGE needs clang")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# clang links a sanitizer's runtime (and libFuzzer's coverage callbacks) into programs only, so
# a shared library built with them leaves those symbols for the program to define.
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang" AND (ZINDLE_SANITIZE OR ZINDLE_TSAN OR ZINDLE_FUZZ_COVERAGE))
  set(ZINDLE_SHARED_LIBRARIES_RESOLVE_IN_PROGRAM ON)
else()
  set(ZINDLE_SHARED_LIBRARIES_RESOLVE_IN_PROGRAM OFF)
endif()
