# The Debian package: `cpack -G DEB` in the build folder makes one package
# of everything `cmake --install` puts under /usr.
set(TERMCMD_PACKAGE_MAINTAINER "termcmd developers <termcmd-dev@example.org>"
  CACHE STRING "The Maintainer field of the Debian package")

# The date of the release's changelog entry, which Debian's tools read.
set(TERMCMD_RELEASE_DATE "Sun, 03 Jan 2027 12:00:00 +0000")

# The Debian copyright file, made from LICENSE, and the changelog a native
# package carries, compressed without a time stamp.
add_custom_command(OUTPUT copyright
  COMMAND ${CMAKE_COMMAND} -DLICENSE=${PROJECT_SOURCE_DIR}/LICENSE
          -DOUTPUT=${CMAKE_CURRENT_BINARY_DIR}/copyright -P ${PROJECT_SOURCE_DIR}/cmake/debian/copyright.cmake
  DEPENDS LICENSE cmake/debian/copyright.cmake
  VERBATIM)
configure_file(cmake/debian/changelog.in ${CMAKE_CURRENT_BINARY_DIR}/changelog @ONLY)
add_custom_command(OUTPUT changelog.gz
  COMMAND ${TERMCMD_GZIP} -9n -c ${CMAKE_CURRENT_BINARY_DIR}/changelog > changelog.gz
  DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/changelog
  VERBATIM)
add_custom_target(termcmd_package_docs ALL DEPENDS copyright changelog.gz)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/copyright ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT runtime)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME termcmd)
set(CPACK_PACKAGE_VENDOR termcmd)
set(CPACK_PACKAGE_CONTACT "${TERMCMD_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "command extension module of a data-entry terminal's script host, and termsim")
set(CPACK_PACKAGE_DESCRIPTION "\
termcmd adds sixteen script commands to the script host of a small
data-entry terminal (serial ports, field entry, comparison and arithmetic,
clock, counters, validation lists, pop-up windows and the printer), all
reached through the host's services.
.
This package holds termsim, which runs terminal scripts against a simulated
terminal and prints what happened, with its examples; the loadable module
libtermcmd_module.so; and for host developers the platform ABI header, the
static module library, the simulated terminal library and its headers, and
the CMake package and pkg-config file.")
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TERMCMD_PACKAGE_MAINTAINER}")
# Depends from the libraries the binaries link against; the shlibs file and
# the ldconfig trigger for the module come with it.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
# Every 1.x module keeps the ABI of its soname.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
# The loader's cache is brought up to date by libc's ldconfig trigger.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/cmake/debian/triggers)

include(CPack)
