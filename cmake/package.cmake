# SPDX-License-Identifier: MIT
# The Debian package, made by CPack from the same install rules as
# `make install`, under /usr. `make deb` (tools/build-deb.sh) configures a
# build of its own with TALVIK_VERSION set to the release in VERSION, so the
# package, `talvik --version`, About and the AppStream release all carry one
# number. Debian versions start with a digit: a build showing DEV has no
# package.

if(NOT TALVIK_VERSION MATCHES "^[0-9][A-Za-z0-9.+~]*$")
  message(STATUS "No Debian package for version \"${TALVIK_VERSION}\": make deb builds one")
  return()
endif()

# Debian's two files that only the package carries, in a component that a
# plain install leaves out: the copyright (the MIT text of LICENSE) and the
# changelog.
set(debdoc ${CMAKE_BINARY_DIR}/debian-doc)
file(READ ${PROJECT_SOURCE_DIR}/LICENSE licence)
if(NOT licence MATCHES "Copyright \\(c\\) ([0-9]+) ([^\n]+)\n\n(.*)$")
  message(FATAL_ERROR "LICENSE: no \"Copyright (c) YEAR HOLDER\" line")
endif()
set(copyright_year ${CMAKE_MATCH_1})
set(copyright_holder ${CMAKE_MATCH_2})
# Debian's copyright format: licence text indented, empty lines as " .".
string(STRIP "${CMAKE_MATCH_3}" licence_text)
string(REGEX REPLACE "\n\n" "\n.\n" licence_text "${licence_text}")
string(REPLACE "\n" "\n " licence_text "${licence_text}")
file(WRITE ${debdoc}/copyright
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: ${PROJECT_NAME}
Upstream-Contact: ${TALVIK_MAINTAINER}
Source: https://${TALVIK_MANUAL_HOST}/

Files: *
Copyright: ${copyright_year} ${copyright_holder}
License: MIT

License: MIT
 ${licence_text}
")

execute_process(COMMAND date -u -R -d "${TALVIK_RELEASE_DATE} 12:00:00"
    OUTPUT_VARIABLE release_time OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE date_failed)
if(date_failed)
  message(FATAL_ERROR "TALVIK_RELEASE_DATE \"${TALVIK_RELEASE_DATE}\" is not a date")
endif()
file(WRITE ${debdoc}/changelog
"${PROJECT_NAME} (${TALVIK_VERSION}) unstable; urgency=medium

  * Release ${TALVIK_VERSION}.

 -- ${TALVIK_MAINTAINER}  ${release_time}
")
execute_process(COMMAND gzip -9 -n -f -k ${debdoc}/changelog RESULT_VARIABLE gzip_failed)
if(gzip_failed)
  message(FATAL_ERROR "could not compress ${debdoc}/changelog")
endif()
install(FILES ${debdoc}/copyright ${debdoc}/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${PROJECT_NAME}
    COMPONENT deb EXCLUDE_FROM_ALL)

# What the package puts in /etc is the administrator's to change: the ufw
# profile is a conffile, kept on upgrade and removed on purge.
file(WRITE ${debdoc}/conffiles "/etc/ufw/applications.d/talvik\n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${debdoc}/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VERSION ${TALVIK_VERSION})
set(CPACK_PACKAGE_VENDOR ${copyright_holder})
set(CPACK_PACKAGE_CONTACT ${TALVIK_MAINTAINER})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# One package holding both components.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_COMPONENTS_ALL talvik deb)

set(CPACK_DEBIAN_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://${TALVIK_MANUAL_HOST}/)
# Depends: the libraries the program links, as dpkg-shlibdeps finds them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The alert's sound file and a player for it; without them a page still
# alerts, with the terminal bell.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "sound-theme-freedesktop, pulseaudio-utils | alsa-utils")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "two-way text pager for the local network")
# The summary above is the first line; these lines follow it. No double
# quotes: CPack writes this into a CMake file of its own.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Talvik turns every computer on a local network into a two-way text pager.
Each station is known by a ten-digit capcode computed from its IPv4 address.
A page is one UDP datagram to port 7777; the station that receives it raises
its window, shows a desktop notification, flashes and sounds until someone
acknowledges it.
.
Scripts page with talvik send and receive pages with talvik listen.")
include(CPack)
