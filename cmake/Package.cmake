# What an installation holds beside the programs (their install rules sit with them in src/cli
# and src/shell): gzipped manual pages, the AppStream metadata, the copyright and changelog, and
# the Debian package built from all of it by CPack (scripts/package.sh).
include(GNUInstallDirs)

# Where the project is published: the package's Homepage and the metadata's links and screenshot.
set(ALBUMORA_HOMEPAGE "https://github.com/albumora/albumora" CACHE STRING "The project's public address")
set(ALBUMORA_MAINTAINER "Albumora developers <albumora@users.noreply.github.com>"
    CACHE STRING "Maintainer of the Debian package: Name <address>")
set(albumora_docdir ${CMAKE_INSTALL_DATAROOTDIR}/doc/albumora)

# Manual pages, gzipped at build time so that `cmake --install` and the package carry the same
# files; built with the programs, as the package script builds only those.
set(albumora_man_pages albumora-cli)
if(ALBUMORA_GUI)
  list(APPEND albumora_man_pages albumora)
endif()
set(albumora_man_gz)
foreach(page IN LISTS albumora_man_pages)
  set(gz ${CMAKE_BINARY_DIR}/man/${page}.1.gz)
  add_custom_command(OUTPUT ${gz}
    COMMAND ${CMAKE_COMMAND} -DIN=${CMAKE_SOURCE_DIR}/res/${page}.1 -DOUT=${gz} -DVERSION=${PROJECT_VERSION}
            -P ${CMAKE_CURRENT_LIST_DIR}/ManPage.cmake
    DEPENDS ${CMAKE_SOURCE_DIR}/res/${page}.1 ${CMAKE_CURRENT_LIST_DIR}/ManPage.cmake
    VERBATIM)
  list(APPEND albumora_man_gz ${gz})
endforeach()
add_custom_target(albumora_man DEPENDS ${albumora_man_gz})
add_dependencies(albumora-cli albumora_man)
install(FILES ${albumora_man_gz} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# AppStream metadata for software centres, with this version's release entry.
configure_file(${CMAKE_SOURCE_DIR}/res/albumora.metainfo.xml.in
               ${CMAKE_BINARY_DIR}/io.github.albumora.albumora.metainfo.xml @ONLY)
if(ALBUMORA_GUI)
  install(FILES ${CMAKE_BINARY_DIR}/io.github.albumora.albumora.metainfo.xml
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/metainfo)
endif()

# Copyright, and the changelog entry of this version in Debian's format (a package without
# one is incomplete to dpkg's tools).
execute_process(COMMAND env LC_ALL=C date -u -d ${ALBUMORA_RELEASE_DATE} "+%a, %d %b %Y 12:00:00 +0000"
                OUTPUT_VARIABLE albumora_changelog_date OUTPUT_STRIP_TRAILING_WHITESPACE)
set(albumora_changelog ${CMAKE_BINARY_DIR}/doc/changelog)
file(CONFIGURE OUTPUT ${albumora_changelog} @ONLY CONTENT
"albumora (@PROJECT_VERSION@) unstable; urgency=medium

  * Release @PROJECT_VERSION@ of @ALBUMORA_RELEASE_DATE@.

 -- @ALBUMORA_MAINTAINER@  @albumora_changelog_date@
")
add_custom_command(OUTPUT ${albumora_changelog}.gz
  COMMAND gzip -9nkf ${albumora_changelog}
  DEPENDS ${albumora_changelog}
  VERBATIM)
add_custom_target(albumora_changelog DEPENDS ${albumora_changelog}.gz)
add_dependencies(albumora-cli albumora_changelog)
install(FILES ${CMAKE_SOURCE_DIR}/res/copyright ${albumora_changelog}.gz DESTINATION ${albumora_docdir})

# The Debian package: one package with both programs, installed under /usr.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME albumora)
set(CPACK_PACKAGE_VENDOR "Albumora developers")
set(CPACK_PACKAGE_CONTACT "${ALBUMORA_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "download whole Instagram profiles as photo albums")
# Lines of at most 79 characters once indented (Debian's control format); no double quotes, which
# CPack writes into its configuration unescaped.
string(CONCAT CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "Albumora (Gramvista edition) lists every picture and video of an Instagram\n"
  "profile page by page and downloads them, several at a time, into one folder\n"
  "per album, named by rules you set. It can instead write a plain address list\n"
  "for a download manager.\n"
  "\n"
  "The package holds two programs over the same core: the desktop program\n"
  "Gramvista (albumora), with an album grid, settings dialogs and a login window\n"
  "whose cookies the downloader uses, and the command-line front end albumora-cli.")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${ALBUMORA_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${ALBUMORA_HOMEPAGE}")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
# Dependencies come from the binaries (dpkg-shlibdeps), never from a hand-written list.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_SOURCE_GENERATOR "")

# The browser route runs Chromium as a separate program (over its DevTools pipe): nothing links
# it, so dpkg-shlibdeps cannot see it; the package names it.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "chromium")
# Libraries the programs may load by name at run time rather than link: when a program links one,
# dpkg-shlibdeps makes it a dependency; when a program only names it, it becomes a recommendation,
# as the program runs without it. Decided when cpack runs, from the programs as built:
# cmake/PackageRecommends.cmake. None today.
set(ALBUMORA_OPTIONAL_LIBRARIES "")
set(albumora_packaged_programs "$<TARGET_FILE:albumora-cli>")
if(ALBUMORA_GUI)
  string(APPEND albumora_packaged_programs ";$<TARGET_FILE:albumora>")
endif()
file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/CPackProjectConfig.cmake CONTENT
  "set(ALBUMORA_PACKAGED_PROGRAMS \"${albumora_packaged_programs}\")
set(ALBUMORA_OPTIONAL_LIBRARIES \"${ALBUMORA_OPTIONAL_LIBRARIES}\")
include(\"${CMAKE_CURRENT_LIST_DIR}/PackageRecommends.cmake\")
")
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_BINARY_DIR}/CPackProjectConfig.cmake)
include(CPack)
