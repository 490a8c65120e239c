# Small helpers shared by every folder's CMakeLists.txt.

function(inkpopup_skipped rel out)
  set(${out} FALSE PARENT_SCOPE)
  foreach(s IN LISTS INKPOPUP_SKIP)
    if(rel STREQUAL s)
      set(${out} TRUE PARENT_SCOPE)
    endif()
  endforeach()
endfunction()

# Adds one folder if it has a CMakeLists.txt and is not skipped.
function(inkpopup_add_dir rel)
  inkpopup_skipped(${rel} skip)
  if(NOT skip AND EXISTS ${PROJECT_SOURCE_DIR}/${rel}/CMakeLists.txt)
    add_subdirectory(${PROJECT_SOURCE_DIR}/${rel} ${PROJECT_BINARY_DIR}/${rel})
  endif()
endfunction()

# Adds a folder, or when it has no CMakeLists.txt of its own, each of its direct
# subfolders that has one (in name order).
function(inkpopup_add_tree rel)
  inkpopup_skipped(${rel} skip)
  if(skip)
    return()
  endif()
  if(EXISTS ${PROJECT_SOURCE_DIR}/${rel}/CMakeLists.txt)
    add_subdirectory(${PROJECT_SOURCE_DIR}/${rel} ${PROJECT_BINARY_DIR}/${rel})
    return()
  endif()
  file(GLOB children RELATIVE ${PROJECT_SOURCE_DIR}/${rel} ${PROJECT_SOURCE_DIR}/${rel}/*)
  list(SORT children)
  foreach(child IN LISTS children)
    if(IS_DIRECTORY ${PROJECT_SOURCE_DIR}/${rel}/${child})
      inkpopup_add_dir(${rel}/${child})
    endif()
  endforeach()
endfunction()

# A static library of one subsystem: sources of the folder, public include root at the
# source root so code includes "platform/registry/registry.h" and the like.
function(inkpopup_library name)
  add_library(${name} STATIC ${ARGN})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/include)
endfunction()

# The leak checker's stop-the-world tracer of GCC 12's runtime can crash at exit when its
# __tls_get_addr interceptor mistakes an ordinary dynamic TLS block (threads of a module
# loaded with dlopen) for an old glibc header; the test has passed by then, but the
# process dies. Not intercepting that call keeps leak checking and removes the crash.
set(INKPOPUP_ASAN_OPTIONS "detect_leaks=1:abort_on_error=0:intercept_tls_get_addr=0")

# A GoogleTest executable registered with CTest. Every test runs in a sandbox root of its
# own (see tests/support/sandbox.h), never in the real home or registry.
function(inkpopup_test name)
  add_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE inkpopup_test_support GTest::gtest_main GTest::gmock)
  include(GoogleTest)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "ASAN_OPTIONS=${INKPOPUP_ASAN_OPTIONS};UBSAN_OPTIONS=print_stacktrace=1")
endfunction()
