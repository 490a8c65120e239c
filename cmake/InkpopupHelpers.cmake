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
  set_property(GLOBAL APPEND PROPERTY INKPOPUP_LIBRARIES ${name})
endfunction()

# The subsystem libraries must form a tree: each depends only on libraries below it, so
# any one of them links (and can be tested) with what is under it alone. Called once at
# the end of the configuration; a cycle stops it with the libraries that take part.
function(inkpopup_check_library_graph)
  get_property(remaining GLOBAL PROPERTY INKPOPUP_LIBRARIES)
  foreach(lib IN LISTS remaining)
    get_target_property(direct ${lib} LINK_LIBRARIES)
    get_target_property(interface ${lib} INTERFACE_LINK_LIBRARIES)
    set(deps_${lib} "")
    foreach(dep IN LISTS direct interface)
      if(dep IN_LIST remaining AND NOT dep STREQUAL lib)
        list(APPEND deps_${lib} ${dep})
      endif()
    endforeach()
    list(REMOVE_DUPLICATES deps_${lib})
  endforeach()
  # Peel off libraries whose dependencies are all peeled already; what stays is in or
  # between cycles.
  set(progress TRUE)
  while(progress AND remaining)
    set(progress FALSE)
    set(next "")
    foreach(lib IN LISTS remaining)
      set(blocked FALSE)
      foreach(dep IN LISTS deps_${lib})
        if(dep IN_LIST remaining)
          set(blocked TRUE)
          break()
        endif()
      endforeach()
      if(blocked)
        list(APPEND next ${lib})
      else()
        set(progress TRUE)
      endif()
    endforeach()
    set(remaining ${next})
  endwhile()
  if(remaining)
    set(edges "")
    foreach(lib IN LISTS remaining)
      foreach(dep IN LISTS deps_${lib})
        if(dep IN_LIST remaining)
          string(APPEND edges "\n  ${lib} -> ${dep}")
        endif()
      endforeach()
    endforeach()
    message(FATAL_ERROR "The libraries refer to each other in a cycle:${edges}\n"
      "Move the piece that closes the cycle up to a library above both, or invert it.")
  endif()
endfunction()

# The leak checker's stop-the-world tracer of GCC 12's runtime can crash at exit when its
# __tls_get_addr interceptor mistakes an ordinary dynamic TLS block (threads of a module
# loaded with dlopen) for an old glibc header; the test has passed by then, but the
# process dies. Not intercepting that call keeps leak checking and removes the crash.
set(INKPOPUP_ASAN_OPTIONS "detect_leaks=1:abort_on_error=0:intercept_tls_get_addr=0")

# ThreadSanitizer reads its suppressions (races reported inside system libraries built
# without its instrumentation) from one file kept with the tests.
set(INKPOPUP_TSAN_OPTIONS "suppressions=${PROJECT_SOURCE_DIR}/tests/tsan.supp:halt_on_error=0:second_deadlock_stack=1")

# A GoogleTest executable registered with CTest. Every test runs in a sandbox root of its
# own (see tests/support/sandbox.h), never in the real home or registry.
function(inkpopup_test name)
  add_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE inkpopup_test_support GTest::gtest_main GTest::gmock)
  include(GoogleTest)
  # The discovered tests' properties are written out as a flat list, so an ENVIRONMENT of
  # several entries would split into stray property names: each build gets the one
  # setting its sanitizer reads.
  if(INKPOPUP_TSAN)
    set(sanitizer_environment "TSAN_OPTIONS=${INKPOPUP_TSAN_OPTIONS}")
  else()
    set(sanitizer_environment "ASAN_OPTIONS=${INKPOPUP_ASAN_OPTIONS}")
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "${sanitizer_environment}")
endfunction()

# A libFuzzer target (clang only; other compilers build none). SEEDS are folders of seed
# inputs kept in the source tree (or made by the build); OPTIONS are libFuzzer flags for
# its runs (e.g. -max_len=65536). Every target is listed in <build>/fuzz_targets.txt,
# which scripts/fuzz runs, and built by the target fuzz_targets. With INKPOPUP_FUZZ every
# library is compiled with the fuzzer's coverage instrumentation, so a target is guided
# by all the code it reaches.
#   inkpopup_fuzz_target(name SOURCES a.cpp LIBRARIES lib SEEDS dir OPTIONS -max_len=4096)
function(inkpopup_fuzz_target name)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    return()
  endif()
  cmake_parse_arguments(F "" "" "SOURCES;LIBRARIES;SEEDS;OPTIONS" ${ARGN})
  add_executable(${name} ${F_SOURCES})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${F_LIBRARIES})
  list(JOIN F_SEEDS "," seeds)
  list(JOIN F_OPTIONS " " options)
  set_property(GLOBAL APPEND PROPERTY INKPOPUP_FUZZ_LINES "${name}|$<TARGET_FILE:${name}>|${seeds}|${options}")
  set_property(GLOBAL APPEND PROPERTY INKPOPUP_FUZZ_TARGETS ${name})
endfunction()

# Writes the list of fuzz targets (name|program|seed folders|options, one a line) and the
# target that builds them all; called once, after every folder has been added.
function(inkpopup_write_fuzz_manifest)
  get_property(targets GLOBAL PROPERTY INKPOPUP_FUZZ_TARGETS)
  if(NOT targets)
    return()
  endif()
  get_property(lines GLOBAL PROPERTY INKPOPUP_FUZZ_LINES)
  list(JOIN lines "\n" content)
  file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/fuzz_targets.txt CONTENT "${content}\n")
  add_custom_target(fuzz_targets DEPENDS ${targets})
endfunction()
