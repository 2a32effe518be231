# Installing VORTASH on a BBS machine, and the Debian package built from the
# same install rules.
#
# `cmake --install` puts the program, its server-mode name and the two manual
# pages under the prefix; CPack packs exactly that tree into a .deb. The
# release text comes from the project version, as it does for the program.

include(GNUInstallDirs)

install(TARGETS vortash RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# A checking tool may stand beside the program (its folder is added before
# this file is read).
if(TARGET vortash-check)
  install(TARGETS vortash-check RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

# The FBB BBS starts the exploder under a name containing "fbb", which selects
# server mode: bin/vortfbb is a relative link to vortash, so the installed
# tree can be moved (or unpacked from the package) as a whole. The link is made
# at install time, under DESTDIR and the prefix then in force.
set(VORTASH_BINDIR "${CMAKE_INSTALL_BINDIR}")
set(vortash_link_code [[
  set(vortash_bindir "@VORTASH_BINDIR@")
  if(NOT IS_ABSOLUTE "${vortash_bindir}")
    set(vortash_bindir "${CMAKE_INSTALL_PREFIX}/${vortash_bindir}")
  endif()
  set(vortash_link "$ENV{DESTDIR}${vortash_bindir}/vortfbb")
  message(STATUS "Installing: ${vortash_link} -> vortash")
  file(MAKE_DIRECTORY "$ENV{DESTDIR}${vortash_bindir}")
  file(REMOVE "${vortash_link}")
  file(CREATE_LINK vortash "${vortash_link}" SYMBOLIC)
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${vortash_link}")
]])
string(CONFIGURE "${vortash_link_code}" vortash_link_code @ONLY)
install(CODE "${vortash_link_code}")

# The manual pages carry the release text and the documentation folder: each
# "@PROJECT_VERSION@" of a page becomes the project version and each
# "@VORTASH_DOCDIR@" the folder README.md and the examples are installed in.
# Nothing else of a page is touched (its addresses hold "@"). The copies in the
# build tree, which the manual-page test renders, name the folder under the
# configured prefix; the installed pages are made again at install time, under
# the prefix then in force (CPack installs to /usr), and compressed with
# `gzip -9n` as Debian keeps them. vortfbb(1) is a link to vortash(1).
find_program(VORTASH_GZIP gzip REQUIRED)
set(VORTASH_MAN_PAGES vortash.1 vortash-lists.5 vortash-check.1)
set(VORTASH_MAN_BUILD_DIR ${PROJECT_BINARY_DIR}/man)
set(VORTASH_MAN_TEMPLATE_DIR ${PROJECT_BINARY_DIR}/man-template)
foreach(vortash_page IN LISTS VORTASH_MAN_PAGES)
  set(vortash_page_source ${PROJECT_SOURCE_DIR}/man/${vortash_page})
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${vortash_page_source})
  file(READ ${vortash_page_source} vortash_page_text)
  string(REPLACE "@PROJECT_VERSION@" "${PROJECT_VERSION}" vortash_page_text "${vortash_page_text}")
  file(WRITE ${VORTASH_MAN_TEMPLATE_DIR}/${vortash_page} "${vortash_page_text}")
  string(REPLACE "@VORTASH_DOCDIR@" "${CMAKE_INSTALL_FULL_DOCDIR}" vortash_page_text
         "${vortash_page_text}")
  file(WRITE ${VORTASH_MAN_BUILD_DIR}/${vortash_page} "${vortash_page_text}")
endforeach()

# The install-time code gets its settings as set() lines; the rest of it is
# taken as written.
set(vortash_man_code "
  set(vortash_man_pages \"${VORTASH_MAN_PAGES}\")
  set(vortash_mandir \"${CMAKE_INSTALL_MANDIR}\")
  set(vortash_docdir \"${CMAKE_INSTALL_DOCDIR}\")
  set(vortash_template_dir \"${VORTASH_MAN_TEMPLATE_DIR}\")
  set(vortash_stage_dir \"${PROJECT_BINARY_DIR}/man-install\")
  set(vortash_gzip \"${VORTASH_GZIP}\")
")
string(APPEND vortash_man_code [[
  foreach(vortash_dir vortash_mandir vortash_docdir)
    if(NOT IS_ABSOLUTE "${${vortash_dir}}")
      set(${vortash_dir} "${CMAKE_INSTALL_PREFIX}/${${vortash_dir}}")
    endif()
  endforeach()
  file(MAKE_DIRECTORY "${vortash_stage_dir}")
  foreach(vortash_page IN LISTS vortash_man_pages)
    file(READ "${vortash_template_dir}/${vortash_page}" vortash_text)
    string(REPLACE "@VORTASH_DOCDIR@" "${vortash_docdir}" vortash_text "${vortash_text}")
    file(WRITE "${vortash_stage_dir}/${vortash_page}" "${vortash_text}")
    string(REGEX MATCH "[0-9]+$" vortash_section "${vortash_page}")
    set(vortash_target "$ENV{DESTDIR}${vortash_mandir}/man${vortash_section}/${vortash_page}.gz")
    message(STATUS "Installing: ${vortash_target}")
    file(MAKE_DIRECTORY "$ENV{DESTDIR}${vortash_mandir}/man${vortash_section}")
    execute_process(COMMAND "${vortash_gzip}" -9 -n -c "${vortash_stage_dir}/${vortash_page}"
                    OUTPUT_FILE "${vortash_target}" RESULT_VARIABLE vortash_gzip_status)
    if(NOT vortash_gzip_status EQUAL 0)
      message(FATAL_ERROR "gzip failed on ${vortash_page}")
    endif()
    file(CHMOD "${vortash_target}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${vortash_target}")
  endforeach()
  set(vortash_link "$ENV{DESTDIR}${vortash_mandir}/man1/vortfbb.1.gz")
  message(STATUS "Installing: ${vortash_link} -> vortash.1.gz")
  file(REMOVE "${vortash_link}")
  file(CREATE_LINK vortash.1.gz "${vortash_link}" SYMBOLIC)
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${vortash_link}")
]])
install(CODE "${vortash_man_code}")

install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR} OPTIONAL)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples
        OPTIONAL)

# The maintainer of the Debian package, named in its control file and its
# changelog: whoever builds the package for a BBS. By default the name and
# address the Debian tools take from DEBFULLNAME and DEBEMAIL, else the sysop
# at the BBS's AMPRNet host name; set VORTASH_MAINTAINER to your own.
if(DEFINED ENV{DEBEMAIL} AND NOT "$ENV{DEBEMAIL}" STREQUAL "")
  if("$ENV{DEBEMAIL}" MATCHES "<")
    set(vortash_default_maintainer "$ENV{DEBEMAIL}")
  elseif(DEFINED ENV{DEBFULLNAME} AND NOT "$ENV{DEBFULLNAME}" STREQUAL "")
    set(vortash_default_maintainer "$ENV{DEBFULLNAME} <$ENV{DEBEMAIL}>")
  else()
    set(vortash_default_maintainer "VORTASH sysop <$ENV{DEBEMAIL}>")
  endif()
else()
  set(vortash_default_maintainer "VORTASH sysop <sysop@n0xbbs.ampr.org>")
endif()
set(VORTASH_MAINTAINER "${vortash_default_maintainer}" CACHE STRING
    "Maintainer of the Debian package, as Name <address>")

# Debian's copyright file and changelog (gzip -9n, as Debian keeps it) stand in
# the documentation folder of every install, so the package holds exactly what
# `cmake --install` installs.
install(FILES ${PROJECT_SOURCE_DIR}/cmake/debian/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
set(VORTASH_CHANGELOG ${PROJECT_BINARY_DIR}/debian/changelog)
configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/changelog.in ${VORTASH_CHANGELOG} @ONLY)
add_custom_command(OUTPUT ${VORTASH_CHANGELOG}.gz
                   COMMAND ${VORTASH_GZIP} -9 -n -c ${VORTASH_CHANGELOG} > ${VORTASH_CHANGELOG}.gz
                   DEPENDS ${VORTASH_CHANGELOG}
                   COMMENT "Compressing the Debian changelog")
add_custom_target(vortash_changelog ALL DEPENDS ${VORTASH_CHANGELOG}.gz)
install(FILES ${VORTASH_CHANGELOG}.gz DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME changelog.gz)

# The Debian package.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vortash)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "VORTASH")
set(CPACK_PACKAGE_CONTACT "${VORTASH_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "mail-list exploder and list server for packet-radio BBS systems")
set(CPACK_PACKAGE_DESCRIPTION [[
VORTASH reads the standard export file of an amateur packet-radio BBS and
appends to a second one a copy of every list message for each member of the
list, relay copies for the exploders of other BBSes, re-addressed copies and
notices to the senders. Stations read, join and leave the lists with
SENDLIST, SUBSCRIBE and UNSUBSCRIBE messages. It runs from cron or the BBS's
scheduler (standard mode), or is started by the FBB BBS as vortfbb (server
mode).]])
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION hamradio)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
# The library dependencies are read off the built program where the Debian
# tool for it is at hand.
find_program(VORTASH_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(VORTASH_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6")
endif()
include(CPack)

# Tests of the installed tree. Both install runs write the build tree's
# install manifest, so they do not run at the same time.
if(VORTASH_TESTS)
  set(VORTASH_INSTALL_TEST_DIR ${PROJECT_BINARY_DIR}/install-tests)
  add_test(NAME install.man_pages
           COMMAND sh ${PROJECT_SOURCE_DIR}/tests/install/man_pages.sh
                   ${VORTASH_MAN_BUILD_DIR} ${PROJECT_VERSION})
  add_test(NAME install.staged_run
           COMMAND sh ${PROJECT_SOURCE_DIR}/tests/install/staged_run.sh
                   ${CMAKE_COMMAND} ${PROJECT_BINARY_DIR} ${PROJECT_SOURCE_DIR}
                   ${VORTASH_INSTALL_TEST_DIR}/staged_run)
  add_test(NAME install.package
           COMMAND sh ${PROJECT_SOURCE_DIR}/tests/install/package.sh
                   ${CMAKE_COMMAND} ${PROJECT_BINARY_DIR} ${PROJECT_SOURCE_DIR}
                   ${PROJECT_VERSION} ${VORTASH_INSTALL_TEST_DIR}/package)
  set_tests_properties(install.staged_run install.package PROPERTIES
                       RESOURCE_LOCK vortash_install_tree)
endif()
