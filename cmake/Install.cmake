# Install rules, the exported CMake package and the pkg-config file.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(TERMCMD_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/termcmd)

set_target_properties(termcmd_module PROPERTIES EXPORT_NAME module)
set_target_properties(termcmd_module_static PROPERTIES EXPORT_NAME module_static)
target_include_directories(termcmd_module INTERFACE $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
target_include_directories(termcmd_module_static INTERFACE
  $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)

install(TARGETS termcmd_module termcmd_module_static
  EXPORT termcmdTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT development
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
install(FILES module/include/termcmd/platform_abi.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/termcmd COMPONENT development)

install(EXPORT termcmdTargets
  NAMESPACE termcmd::
  DESTINATION ${TERMCMD_CMAKE_DIR}
  COMPONENT development)
configure_package_config_file(cmake/termcmdConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/termcmdConfig.cmake
  INSTALL_DESTINATION ${TERMCMD_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/termcmdConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/termcmdConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/termcmdConfigVersion.cmake
  DESTINATION ${TERMCMD_CMAKE_DIR} COMPONENT development)

# Relocatable: the prefix is found from where the .pc file lies.
file(RELATIVE_PATH TERMCMD_PC_TO_PREFIX /root/${CMAKE_INSTALL_LIBDIR}/pkgconfig /root)
configure_file(cmake/termcmd.pc.in ${CMAKE_CURRENT_BINARY_DIR}/termcmd.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/termcmd.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT development)

install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT runtime)
