# Further libraries of libvqclient, included by client/CMakeLists.txt.

# TBB's scalable allocator, the default process allocator (platform/Allocator.cpp).
# jemalloc is not linked: it is loaded at run time when asked for, so that it
# never replaces the process's malloc.
target_link_libraries(vqclient PRIVATE tbbmalloc)

# The decimal floating-point library (platform/Decimal64.cpp): the build that
# passes arguments by value with the rounding mode and status flags as
# arguments, which is what its headers declare by default. A build that
# passes them differently links cleanly and then crashes or computes garbage.
# Its symbols stay inside libvqclient.
find_library(VQ_BIDGCC000_LIBRARY NAMES libbidgcc000.a REQUIRED)
target_link_libraries(vqclient PRIVATE ${VQ_BIDGCC000_LIBRARY})
target_link_options(vqclient PRIVATE "LINKER:--exclude-libs,libbidgcc000.a")
# SQLite (sqlite/).
pkg_check_modules(SQLITE3 REQUIRED IMPORTED_TARGET sqlite3)
target_link_libraries(vqclient PRIVATE PkgConfig::SQLITE3)

# ICU's date formats, for the times in log file names (logging/LogfileName.cpp).
pkg_check_modules(VQCLIENT_ICU REQUIRED IMPORTED_TARGET icu-uc icu-i18n)
target_link_libraries(vqclient PRIVATE PkgConfig::VQCLIENT_ICU)

# yaml-cpp, the parser under the YAML configuration loader (config/YAMLParser.cpp).
# GLOBAL so that the configuration benchmark can link it for its baseline.
# From 0.6.3 on it refuses deeply nested input instead of recursing until the
# stack overflows, which a configuration file must never make it do.
pkg_check_modules(VQ_YAMLCPP REQUIRED IMPORTED_TARGET GLOBAL yaml-cpp>=0.6.3)
target_link_libraries(vqclient PRIVATE PkgConfig::VQ_YAMLCPP)

# The bridge to the messaging product (transport/OVInterface.cpp) expects the
# bridge library to report this build's version.
set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/transport/OVInterface.cpp PROPERTIES COMPILE_DEFINITIONS
  "VQ_OV_EXPECTED_VERSION=\"${PROJECT_VERSION}\"")

# libxml2: the POX management documents, written with its text writer and
# read with its text reader (http/POXFormatter.cpp, http/POXReader.cpp).
# GLOBAL so that the documents benchmark can link it for its baseline.
pkg_check_modules(VQ_LIBXML2 REQUIRED IMPORTED_TARGET GLOBAL libxml-2.0)
target_link_libraries(vqclient PRIVATE PkgConfig::VQ_LIBXML2)
