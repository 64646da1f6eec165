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
# libxslt: the management pages made on the server for browsers without
# XSLT (http/BrowserPage.cpp).
pkg_check_modules(VQ_LIBXSLT REQUIRED IMPORTED_TARGET libxslt)
target_link_libraries(vqclient PRIVATE PkgConfig::VQ_LIBXSLT)

# The product banner of the HTTP Server and User-Agent headers.
set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/http/HTTPRequest.cpp PROPERTIES COMPILE_DEFINITIONS
  "VQ_PRODUCT_BANNER=\"Veloq/${PROJECT_VERSION} (release ${PROJECT_VERSION}.0) (linux-x86_64)\"")

# The embedded web files (http/StaticData.h): generated at build time from
# http/resources/members.txt, our own files beside it and files of the Debian
# packages that hold the web libraries and fonts, each included by the
# assembler's .incbin (ccache passes such sources to the compiler uncached).
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(VQ_RESOURCES_DIR ${CMAKE_CURRENT_SOURCE_DIR}/http/resources)
set(VQ_STATICDATA_DIR ${CMAKE_CURRENT_BINARY_DIR}/staticdata)
file(GLOB VQ_RESOURCE_FILES CONFIGURE_DEPENDS ${VQ_RESOURCES_DIR}/*)
add_custom_command(
  OUTPUT ${VQ_STATICDATA_DIR}/StaticDataTable.cpp
  COMMAND Python3::Interpreter ${VQ_RESOURCES_DIR}/embed_resources.py ${VQ_RESOURCES_DIR}/members.txt ${VQ_STATICDATA_DIR}
  DEPENDS ${VQ_RESOURCE_FILES}
  COMMENT "Embedding the HTTP server's web files")
target_sources(vqclient PRIVATE ${VQ_STATICDATA_DIR}/StaticDataTable.cpp)
set_source_files_properties(${VQ_STATICDATA_DIR}/StaticDataTable.cpp PROPERTIES OBJECT_DEPENDS "${VQ_RESOURCE_FILES}")

# The system's full version, which ROZ plug-ins are built with and checked
# against (connectivity/vq_version.h, generated and installed with the other
# public headers).
set(VQ_FULL_VERSION "${PROJECT_VERSION}.0")
configure_file(${PROJECT_SOURCE_DIR}/cmake/vq_version.h.in ${PROJECT_BINARY_DIR}/include/connectivity/vq_version.h @ONLY)
target_include_directories(vqclient PUBLIC $<BUILD_INTERFACE:${PROJECT_BINARY_DIR}/include>)

# The plug-in C interfaces reach engine objects through the host classes
# header (connectivity/PluginHostClasses.h), which takes the engine's own
# declarations of the environment and user status items from engine/core.
# Header code only: libvqclient calls them through their virtual tables and
# links no engine symbol.
set_source_files_properties(
  ${CMAKE_CURRENT_SOURCE_DIR}/connectivity/PluginHostClasses.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/connectivity/trw_chain.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/connectivity/vq_plugin.cpp
  PROPERTIES INCLUDE_DIRECTORIES ${PROJECT_SOURCE_DIR}/engine)
