# Installs the public headers and libraries with a CMake package and pkg-config
# files, so plug-in and client authors can build against an installed tree.
include(CMakePackageConfigHelpers)

install(DIRECTORY ${CMAKE_SOURCE_DIR}/include/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
# Generated public headers (connectivity/vq_version.h).
install(DIRECTORY ${CMAKE_BINARY_DIR}/include/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
set(vq_installed_libs vqcommon)
if(TARGET vqclient)
  list(APPEND vq_installed_libs vqclient)
endif()
install(TARGETS ${vq_installed_libs} EXPORT VeloqTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(EXPORT VeloqTargets NAMESPACE veloq:: DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/veloq)
# libvqclient's Java class loader needs the JNI wrapper at run time; nothing
# builds against it, so it is installed without headers or package.
if(TARGET javalink)
  install(TARGETS javalink LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
endif()

file(WRITE ${CMAKE_BINARY_DIR}/veloqConfig.cmake.in
"@PACKAGE_INIT@\ninclude(CMakeFindDependencyMacro)\nfind_dependency(Threads)\ninclude(\"\${CMAKE_CURRENT_LIST_DIR}/VeloqTargets.cmake\")\n")
configure_package_config_file(${CMAKE_BINARY_DIR}/veloqConfig.cmake.in
  ${CMAKE_BINARY_DIR}/veloqConfig.cmake INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/veloq)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/veloqConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/veloqConfig.cmake ${CMAKE_BINARY_DIR}/veloqConfigVersion.cmake
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/veloq)

# The pkg-config files find the prefix from where they are installed, so an
# installed tree may be moved or installed elsewhere with --prefix.
file(RELATIVE_PATH VQ_PC_PREFIX_FROM_PCFILEDIR /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
string(REGEX REPLACE "/$" "" VQ_PC_PREFIX_FROM_PCFILEDIR "${VQ_PC_PREFIX_FROM_PCFILEDIR}")
foreach(pc IN ITEMS vqcommon vqclient)
  configure_file(${CMAKE_SOURCE_DIR}/cmake/${pc}.pc.in ${CMAKE_BINARY_DIR}/${pc}.pc @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/${pc}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endforeach()
