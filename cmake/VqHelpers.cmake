# Helpers shared by every component's CMakeLists.

# vq_add_tests(DIR <dir> LIBS <libs...>)
# Each <dir>/*_test.cpp becomes one GoogleTest program named after the file,
# registered with CTest test by test. A component's tests thus need no list
# kept by hand.
function(vq_add_tests)
  if(NOT VQ_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "DIR" "LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${ARG_DIR}/*_test.cpp)
  # Sanitizer builds run the tests on the platform allocator: the sanitizers
  # cannot see into TBB's allocator (LeakSanitizer does not scan its blocks,
  # ThreadSanitizer misses its hand-offs between threads).
  # LeakSanitizer takes its suppressions (what third-party libraries keep
  # at exit, such as the embedded Python interpreter) from lsan.supp.
  set(test_env "")
  if(VQ_SANITIZE)
    set(test_env ENVIRONMENT "VQ_ALLOCATOR=platform"
        ENVIRONMENT_MODIFICATION "LSAN_OPTIONS=set:suppressions=${PROJECT_SOURCE_DIR}/cmake/lsan.supp")
  endif()
  foreach(src IN LISTS sources)
    get_filename_component(name ${src} NAME_WE)
    add_executable(${name} ${src})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
    target_include_directories(${name} PRIVATE ${ARG_DIR})
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                         WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
                         PROPERTIES ${test_env})
  endforeach()
endfunction()

# vq_add_benchmark(<name> SOURCES <files...> LIBS <libs...>)
# A Google Benchmark program bench_<name>; built with everything, run by `make bench`.
function(vq_add_benchmark name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(bench_${name} ${ARG_SOURCES})
  target_link_libraries(bench_${name} PRIVATE ${ARG_LIBS} benchmark::benchmark Threads::Threads)
endfunction()

# vq_link_interposer(<target>)
# Gives a program the process's own allocation functions
# (engine/server/interposer/). The whole archive is linked, so that the
# definitions win whatever the program's objects reference, and each is
# exported, so that libraries loaded into the process bind to them too.
# Sanitizer builds link only the no-op vq_installOutOfMemoryCatcher.
function(vq_link_interposer target)
  target_link_libraries(${target} PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,vqinterposer>")
  if(NOT VQ_SANITIZE)
    target_link_libraries(${target} PRIVATE vqalloctracking ${CMAKE_DL_LIBS})
    foreach(symbol IN ITEMS malloc calloc realloc free reallocarray memalign aligned_alloc posix_memalign valloc
                            pvalloc malloc_usable_size vq_installOutOfMemoryCatcher)
      target_link_options(${target} PRIVATE "LINKER:--export-dynamic-symbol=${symbol}")
    endforeach()
  endif()
endfunction()
