# Helpers shared by every component's CMakeLists.

# The code under test keeps the build's optimisation; the tests' own code
# runs once and compiles in about half the time at -Og.
set(_VQ_TEST_CODE_OPTIONS $<$<NOT:$<CONFIG:Debug>>:-Og>)

# The standard headers that most of the code includes: parsing them is a
# good part of a typical unit's compile time, so each group of targets built
# with the same flags precompiles them once.
set(_VQ_STD_PCH <algorithm> <atomic> <chrono> <cmath> <cstdint> <cstring> <deque> <functional> <list> <map>
  <memory> <mutex> <optional> <set> <sstream> <string> <thread> <unordered_map> <unordered_set> <vector>)

# vq_precompile_std_headers(<owner> [REUSED_BY <targets...>])
# The C++ sources of <owner> compile with the standard headers above
# precompiled; the targets named after REUSED_BY take <owner>'s header, so
# they must compile with the same flags (position independence, visibility,
# sanitizers; GCC refuses a header built otherwise and -Winvalid-pch tells).
# A source that must set macros before any standard header is read takes
# the SKIP_PRECOMPILE_HEADERS property.
function(vq_precompile_std_headers owner)
  cmake_parse_arguments(ARG "" "" "REUSED_BY" ${ARGN})
  list(TRANSFORM _VQ_STD_PCH REPLACE "(.+)" "$<$<COMPILE_LANGUAGE:CXX>:\\1>" OUTPUT_VARIABLE headers)
  target_precompile_headers(${owner} PRIVATE ${headers})
  foreach(target IN LISTS ARG_REUSED_BY)
    target_precompile_headers(${target} REUSE_FROM ${owner})
  endforeach()
endfunction()

# vq_add_tests(DIR <dir> [ALSO <dirs...>] LIBS <libs...> [PCH <headers...>] [ALONE <names...>])
# The <dir>/*_test.cpp files of a folder become one GoogleTest program, named
# after the folder's path (engine/types/tests gives engine_types_tests), and
# CTest lists and runs each of their tests by its own name, each in a process
# of its own. One program per folder keeps the links few. Every program whose
# folder gives the same PCH headers shares one precompiled header (GoogleTest,
# the standard headers most tests use and those PCH headers), built once for
# the whole build rather than once per folder; folders that give the same
# PCH headers must therefore compile with the same flags (-Winvalid-pch tells
# when one does not). A component's tests thus need no list kept by hand.
# The files of a folder share one program, so each keeps its own helpers,
# fixtures and constants in an anonymous namespace. A file whose static
# initialisers set process-wide state (a global test environment, an
# environment variable, the locale or time zone) would impose it on every test
# of its folder: name it under ALONE and it keeps a program of its own, named
# after the file. The test folders named after ALSO (those of a layer's
# folders by role) join <dir>'s program, which keeps its name even when <dir>
# itself holds no tests. vq_test_program and vq_test_settings find a test
# file's program.
function(vq_add_tests)
  if(NOT VQ_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "DIR" "ALSO;LIBS;PCH;ALONE" ${ARGN})
  set(globs "")
  foreach(dir IN ITEMS ${ARG_DIR} ${ARG_ALSO})
    list(APPEND globs ${dir}/*_test.cpp)
  endforeach()
  file(GLOB sources CONFIGURE_DEPENDS ${globs})
  if(NOT sources)
    return()
  endif()
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${ARG_DIR})
  string(REPLACE "/" "_" folder_program ${folder})
  set(folder_sources "")
  set(alone_sources "")
  foreach(src IN LISTS sources)
    get_filename_component(name ${src} NAME_WE)
    if(name IN_LIST ARG_ALONE)
      list(APPEND alone_sources ${src})
      set(program ${name})
    else()
      list(APPEND folder_sources ${src})
      set(program ${folder_program})
    endif()
    set_property(GLOBAL PROPERTY VQ_TEST_PROGRAM_${name} ${program})
    set_property(GLOBAL PROPERTY VQ_TEST_SOURCE_${name} ${src})
  endforeach()
  _vq_test_pch_owner(pch_owner LIBS ${ARG_LIBS} PCH ${ARG_PCH})
  if(folder_sources)
    _vq_add_test_program(${folder_program} SOURCES ${folder_sources} PCH_FROM ${pch_owner} ${ARGN})
  endif()
  foreach(src IN LISTS alone_sources)
    get_filename_component(name ${src} NAME_WE)
    _vq_add_test_program(${name} SOURCES ${src} PCH_FROM ${pch_owner} ${ARGN})
  endforeach()
endfunction()

# _vq_test_pch_owner(<variable> LIBS <libs...> PCH <headers...>)
# Sets <variable> to the target that owns the test programs' precompiled
# header for this list of PCH headers, made by the first caller: an object
# library of one empty source, compiled as the test programs are (-Og, PIE,
# the usage requirements of the first caller's LIBS), so that GCC accepts its
# header in each of them. Being an object library, it waits for no link: the
# programs' compiles start as early as they would with a header of their own.
function(_vq_test_pch_owner variable)
  cmake_parse_arguments(ARG "" "" "LIBS;PCH" ${ARGN})
  string(MD5 key "${ARG_PCH}")
  get_property(owner GLOBAL PROPERTY VQ_TEST_PCH_OWNER_${key})
  if(NOT owner)
    get_property(count GLOBAL PROPERTY VQ_TEST_PCH_OWNERS)
    if(NOT count)
      set(count 0)
    endif()
    set(owner vq_test_pch${count})
    math(EXPR count "${count} + 1")
    set_property(GLOBAL PROPERTY VQ_TEST_PCH_OWNERS ${count})
    set_property(GLOBAL PROPERTY VQ_TEST_PCH_OWNER_${key} ${owner})
    set(source ${PROJECT_BINARY_DIR}/${owner}.cpp)
    file(CONFIGURE OUTPUT ${source} CONTENT "// The precompiled header's owner compiles nothing of its own.\n")
    add_library(${owner} OBJECT ${source})
    target_link_libraries(${owner} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock Threads::Threads)
    # The programs are executables: their objects are position-independent
    # executable code, and a header precompiled otherwise would be refused.
    set_target_properties(${owner} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
    target_compile_options(${owner} PRIVATE ${CMAKE_CXX_COMPILE_OPTIONS_PIE} ${_VQ_TEST_CODE_OPTIONS})
    target_precompile_headers(${owner} PRIVATE <gtest/gtest.h> ${_VQ_STD_PCH} ${ARG_PCH})
  endif()
  set(${variable} ${owner} PARENT_SCOPE)
endfunction()

# Sanitizer builds run the tests on the platform allocator: the sanitizers
# cannot see into TBB's allocator (LeakSanitizer does not scan its blocks,
# ThreadSanitizer misses its hand-offs between threads).
# LeakSanitizer takes its suppressions (what third-party libraries keep
# at exit, such as the embedded Python interpreter and the Java virtual
# machine) from lsan.supp,
# ThreadSanitizer its own (libraries not built for it) from tsan.supp, and
# ends a test at its first report: a test that runs a whole engine in a
# child process ends it with _Exit, which skips the sanitizer's exit status.
# ThreadSanitizer's own pause of a second at each program's exit
# (atexit_sleep_ms) is left out: the tools' tests time how a program ends,
# and a tool bounds its own ending by a grace that the pause would eat.
# For the programs that host the Java virtual machine, LeakSanitizer leaves
# dynamic thread-local storage out of every program's scan
# (intercept_tls_get_addr=0, a flag the sanitizers' runtimes share, read
# from LSAN_OPTIONS as well): the block it records for libjvm.so's (opened
# at run time) on the machine's threads does not describe memory, and the
# scan at exit faults reading it. The thread-local storage of the libraries
# loaded at start-up lies in each thread's static block, which is still
# scanned; a pointer held only in that of a library opened later, by a
# thread still running at exit, is reported. The machine's own SIGSEGV
# handler replaces the sanitizer's, as the sanitizer allows by default, and
# passes on the faults that are not the machine's: the sanitizer still
# reports ours.
# Each property gets one value: test discovery passes the properties on as
# one flat list, so a second value would be read as a property's name.
function(_vq_add_test_program program)
  cmake_parse_arguments(ARG "" "DIR;PCH_FROM" "ALSO;SOURCES;LIBS;PCH;ALONE" ${ARGN})
  set(test_env "")
  if(VQ_SANITIZE STREQUAL "address")
    set(test_env ENVIRONMENT "VQ_ALLOCATOR=platform"
        ENVIRONMENT_MODIFICATION
        "LSAN_OPTIONS=set:suppressions=${PROJECT_SOURCE_DIR}/cmake/lsan.supp intercept_tls_get_addr=0")
  elseif(VQ_SANITIZE STREQUAL "thread")
    set(test_env ENVIRONMENT "VQ_ALLOCATOR=platform"
        ENVIRONMENT_MODIFICATION "TSAN_OPTIONS=set:halt_on_error=1 atexit_sleep_ms=0 suppressions=${PROJECT_SOURCE_DIR}/cmake/tsan.supp")
  endif()
  add_executable(${program} ${ARG_SOURCES})
  target_link_libraries(${program} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  target_include_directories(${program} PRIVATE ${ARG_DIR} ${ARG_ALSO})
  target_compile_options(${program} PRIVATE ${_VQ_TEST_CODE_OPTIONS})
  target_precompile_headers(${program} REUSE_FROM ${ARG_PCH_FROM})
  gtest_discover_tests(${program} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                       WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
                       PROPERTIES ${test_env})
endfunction()

# vq_test_program(<variable> <test name>)
# Sets <variable> to the program that holds the test file <test name>.cpp.
function(vq_test_program variable name)
  get_property(program GLOBAL PROPERTY VQ_TEST_PROGRAM_${name})
  set(${variable} "${program}" PARENT_SCOPE)
endfunction()

# vq_test_settings(<test name> [DEFINITIONS <definitions...>] [DEPENDS <targets...>])
# Compile definitions for the test file <test name>.cpp alone, and targets its
# program needs built before it runs. Nothing happens when tests are not built.
function(vq_test_settings name)
  cmake_parse_arguments(ARG "" "" "DEFINITIONS;DEPENDS" ${ARGN})
  vq_test_program(program ${name})
  if(NOT program)
    return()
  endif()
  get_property(src GLOBAL PROPERTY VQ_TEST_SOURCE_${name})
  if(ARG_DEFINITIONS)
    set_property(SOURCE ${src} TARGET_DIRECTORY ${program} APPEND PROPERTY COMPILE_DEFINITIONS ${ARG_DEFINITIONS})
  endif()
  if(ARG_DEPENDS)
    add_dependencies(${program} ${ARG_DEPENDS})
  endif()
endfunction()

# vq_add_benchmark(<name> SOURCES <files...> LIBS <libs...>)
# A Google Benchmark program bench_<name>; built with everything, run by `make bench`.
# Every benchmark reads Google Benchmark and the standard headers above: the
# programs share one precompiled header of them, built once by vq_bench_pch,
# an object library of one empty source compiled as the programs are
# (position-independent executable code, the build's optimisation), so that
# GCC accepts its header in each (-Winvalid-pch tells when one is compiled
# otherwise). It halves a typical benchmark's compile.
# LLVM's definitions (vq_llvm) change what the standard headers declare: a
# benchmark that takes them reads the headers itself.
# Benchmarks measure the code as a user's build compiles it: where the
# build's level is below -O2 (CI's -Og), they are compiled at -O2 all the
# same, so a warning that only the optimiser finds in them fails CI too.
if(VQ_OPTIMIZE MATCHES "^[g1]$")
  set(_VQ_BENCH_CODE_OPTIONS $<$<CONFIG:RelWithDebInfo>:-O2>)
endif()

function(vq_add_benchmark name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT TARGET vq_bench_pch)
    set(source ${PROJECT_BINARY_DIR}/vq_bench_pch.cpp)
    file(CONFIGURE OUTPUT ${source} CONTENT "// The precompiled header's owner compiles nothing of its own.\n")
    add_library(vq_bench_pch OBJECT ${source})
    target_link_libraries(vq_bench_pch PRIVATE benchmark::benchmark Threads::Threads)
    set_target_properties(vq_bench_pch PROPERTIES POSITION_INDEPENDENT_CODE OFF)
    target_compile_options(vq_bench_pch PRIVATE ${CMAKE_CXX_COMPILE_OPTIONS_PIE} ${_VQ_BENCH_CODE_OPTIONS})
    target_precompile_headers(vq_bench_pch PRIVATE <benchmark/benchmark.h> ${_VQ_STD_PCH})
  endif()
  add_executable(bench_${name} ${ARG_SOURCES})
  target_compile_options(bench_${name} PRIVATE ${_VQ_BENCH_CODE_OPTIONS})
  target_link_libraries(bench_${name} PRIVATE ${ARG_LIBS} benchmark::benchmark Threads::Threads)
  if(NOT vq_llvm IN_LIST ARG_LIBS)
    target_precompile_headers(bench_${name} REUSE_FROM vq_bench_pch)
  endif()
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
    foreach(symbol IN ITEMS malloc calloc realloc free reallocarray memalign aligned_alloc posix_memalign valloc
                            pvalloc malloc_usable_size vq_installOutOfMemoryCatcher)
      target_link_options(${target} PRIVATE "LINKER:--export-dynamic-symbol=${symbol}")
    endforeach()
  endif()
endfunction()
