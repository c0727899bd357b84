# Install rules, the exported CMake package and the pkg-config file.

# Where the compiler names a multiarch folder (Debian and its derivatives:
# x86_64-linux-gnu), the libraries go there at every prefix, as Debian's
# own packages have them; elsewhere GNUInstallDirs decides.
if(CMAKE_LIBRARY_ARCHITECTURE AND NOT DEFINED CACHE{CMAKE_INSTALL_LIBDIR})
  set(CMAKE_INSTALL_LIBDIR "lib/${CMAKE_LIBRARY_ARCHITECTURE}"
      CACHE PATH "Object code libraries (lib/${CMAKE_LIBRARY_ARCHITECTURE})")
endif()
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(TERMCMD_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/termcmd)

set_target_properties(termcmd_module PROPERTIES EXPORT_NAME module)
set_target_properties(termcmd_module_static PROPERTIES EXPORT_NAME module_static)
# The simulated terminal goes to hosts that may link it into a shared
# library of their own, and its headers need C++17 in the consumer too.
set_target_properties(termcmd_sim PROPERTIES EXPORT_NAME sim POSITION_INDEPENDENT_CODE ON)
target_compile_features(termcmd_sim PUBLIC cxx_std_17)
foreach(library termcmd_module termcmd_module_static termcmd_sim)
  target_include_directories(${library} INTERFACE $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
endforeach()

install(TARGETS termcmd_module termcmd_module_static termcmd_sim
  EXPORT termcmdTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT development
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
install(FILES module/include/termcmd/platform_abi.h module/include/termcmd/host_protocol.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/termcmd COMPONENT development)
install(DIRECTORY sim/include/termcmd/sim
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/termcmd COMPONENT development)

# termsim carries the module linked in, so the installed program needs no
# library path; --module still loads the installed shared module.
install(TARGETS termsim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)
# The man page is the manual of docs/, written by lowdown at build time
# (cmake/man_page.sh); without lowdown the build makes none and installs
# none, and the tests that read it fail.
set(TERMCMD_MAN_PAGE ${CMAKE_CURRENT_BINARY_DIR}/termsim.1)
find_program(TERMCMD_LOWDOWN lowdown)
if(TERMCMD_LOWDOWN)
  add_custom_command(OUTPUT ${TERMCMD_MAN_PAGE}
    COMMAND ${CMAKE_COMMAND} -E env LOWDOWN=${TERMCMD_LOWDOWN}
            bash ${CMAKE_CURRENT_SOURCE_DIR}/cmake/man_page.sh ${CMAKE_CURRENT_SOURCE_DIR}/docs
            ${PROJECT_VERSION} ${TERMCMD_MAN_PAGE}
    DEPENDS cmake/man_page.sh docs/manual.md docs/file-formats.md docs/command-records.md
    COMMENT "Writing the man page from docs/"
    VERBATIM)
  set(TERMCMD_INSTALLED_MAN_PAGE ${TERMCMD_MAN_PAGE})
  find_program(TERMCMD_GZIP gzip)
  if(TERMCMD_GZIP)
    # Compressed without a time stamp, so that two builds give the same package.
    add_custom_command(OUTPUT termsim.1.gz
      COMMAND ${TERMCMD_GZIP} -9n -c ${TERMCMD_MAN_PAGE} > termsim.1.gz
      DEPENDS ${TERMCMD_MAN_PAGE}
      VERBATIM)
    set(TERMCMD_INSTALLED_MAN_PAGE ${CMAKE_CURRENT_BINARY_DIR}/termsim.1.gz)
  endif()
  add_custom_target(termsim_man_page ALL DEPENDS ${TERMCMD_INSTALLED_MAN_PAGE})
  install(FILES ${TERMCMD_INSTALLED_MAN_PAGE}
    DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT runtime)
else()
  message(STATUS "lowdown not found: no man page (scripts/setup installs it)")
endif()
# The shells' completion of termsim, written by termsim itself from its
# command lines, where Debian's bash-completion and zsh look for them.
set(TERMCMD_COMPLETIONS ${CMAKE_CURRENT_BINARY_DIR}/completions)
add_custom_command(OUTPUT ${TERMCMD_COMPLETIONS}/termsim ${TERMCMD_COMPLETIONS}/_termsim
  COMMAND ${CMAKE_COMMAND} -E make_directory ${TERMCMD_COMPLETIONS}
  COMMAND $<TARGET_FILE:termsim> completion bash > ${TERMCMD_COMPLETIONS}/termsim
  COMMAND $<TARGET_FILE:termsim> completion zsh > ${TERMCMD_COMPLETIONS}/_termsim
  DEPENDS termsim
  COMMENT "Writing the shells' completion of termsim"
  VERBATIM)
add_custom_target(termsim_completions ALL
  DEPENDS ${TERMCMD_COMPLETIONS}/termsim ${TERMCMD_COMPLETIONS}/_termsim)
install(FILES ${TERMCMD_COMPLETIONS}/termsim
  DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions COMPONENT runtime)
install(FILES ${TERMCMD_COMPLETIONS}/_termsim
  DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions COMPONENT runtime)
install(DIRECTORY examples/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples
  USE_SOURCE_PERMISSIONS COMPONENT runtime)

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

# The pkg-config file names the prefix it is installed under, as Debian's
# do, so its flags are plain paths (and those of /usr are left out by
# pkg-config); it is written when installing, when that prefix is known
# (also --prefix given to cmake --install, and /usr for the package).
set(TERMCMD_PC_PREFIX "@TERMCMD_PC_PREFIX@")
configure_file(cmake/termcmd.pc.in ${CMAKE_CURRENT_BINARY_DIR}/termcmd.pc.in @ONLY)
install(CODE "
  set(TERMCMD_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
  configure_file(\"${CMAKE_CURRENT_BINARY_DIR}/termcmd.pc.in\"
                 \"${CMAKE_CURRENT_BINARY_DIR}/install/termcmd.pc\" @ONLY)
  file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig\"
       TYPE FILE FILES \"${CMAKE_CURRENT_BINARY_DIR}/install/termcmd.pc\")
" COMPONENT development)

install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT runtime)
install(DIRECTORY docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs COMPONENT runtime)
# The editors' set-up beside the documents that tell it (docs/editors.md):
# the VS Code extension's sources and the Neovim configuration, without
# what npm installs there.
install(DIRECTORY editors/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/editors COMPONENT runtime
        PATTERN node_modules EXCLUDE PATTERN "*.vsix" EXCLUDE PATTERN ".*" EXCLUDE)

include(cmake/Package.cmake)
