# The Debian package, built with CPack from the install rules (scripts/package makes the
# release one). Its dependencies come from the shared libraries the installed files link
# (dpkg-shlibdeps) and what the module opens itself (libcups, GLib's TLS module); the
# module's SONAME gets a shlibs entry and the ldconfig trigger.
set(INKPOPUP_PACKAGE_MAINTAINER "inkpopup maintainers <maintainers@inkpopup.invalid>"
  CACHE STRING "Maintainer named in the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME inkpopup)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${INKPOPUP_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "ink and maintenance popups for printer status monitors")
# Lines of at most 80 characters, as the package description wants them.
set(CPACK_PACKAGE_DESCRIPTION
  "libinkpopup is the in-process popup module a printer status monitor loads\n"
  "to show ink reminders with drawn ink gauges, waste-pad maintenance notices\n"
  "and banner pages in an embedded browser, and to answer the monitor's\n"
  "invitation questions. The package holds the module with its header,\n"
  "pkg-config file and CMake package, the inkpopup-host command-line host, the\n"
  "web service stand-in and a sample driver package to try it with.")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The module opens libcups when a call first needs it instead of linking it, so
# dpkg-shlibdeps cannot see it: named here. libsoup, for downloads, is linked and found;
# glib-networking (GLib's TLS, for https) is a module GLib loads at run time: named here too.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libcups2 (>= 1.7.0), glib-networking")
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
# Programs built against this version work with any later one of the same SONAME.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
# The library's folder is ldconfig's: the trigger has ldconfig run once per dpkg run.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/cmake/install/triggers)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Release packages are stripped; the test build's package keeps its symbols (and the
# package test stays light beside the other tests).
if(NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
  set(CPACK_STRIP_FILES ON)
endif()
# Install into the package's own staging folder with the configured prefix, also for the
# destinations that are absolute (/etc/xdg/autostart): nothing goes to the real system.
set(CPACK_SET_DESTDIR ON)
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/package)
include(CPack)
