# Install rules and the Debian package (cpack -G DEB in a Release tree).
include(GNUInstallDirs)

set(TVL_PACKAGING_DIR ${CMAKE_SOURCE_DIR}/packaging)
set(TVL_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/tovenlark)

# The release notes must name the version the program reports.
file(STRINGS ${TVL_PACKAGING_DIR}/changelog TVL_CHANGELOG_TOP LIMIT_COUNT 1)
if(NOT TVL_CHANGELOG_TOP MATCHES "^tovenlark \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "packaging/changelog does not start with version ${PROJECT_VERSION}: ${TVL_CHANGELOG_TOP}")
endif()
file(READ ${TVL_PACKAGING_DIR}/nl.tovenlark.Tovenlark.metainfo.xml TVL_METAINFO)
if(NOT TVL_METAINFO MATCHES "<releases>[ \t\r\n]*<release version=\"${PROJECT_VERSION}\"")
  message(FATAL_ERROR "the newest release in the metainfo is not ${PROJECT_VERSION}")
endif()

if(TVL_WITH_GUI)
  install(TARGETS tovenlark RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

  # The PNG icon and the compressed documents are made from the files in packaging/.
  find_program(TVL_RSVG_CONVERT rsvg-convert REQUIRED)
  find_program(TVL_GZIP gzip REQUIRED)
  set(gen ${CMAKE_BINARY_DIR}/packaging)
  add_custom_command(OUTPUT ${gen}/tovenlark.png
    COMMAND ${CMAKE_COMMAND} -E make_directory ${gen}
    COMMAND ${TVL_RSVG_CONVERT} -w 256 -h 256 -o ${gen}/tovenlark.png ${TVL_PACKAGING_DIR}/tovenlark.svg
    DEPENDS ${TVL_PACKAGING_DIR}/tovenlark.svg VERBATIM)
  set(gzipped)
  foreach(f changelog tovenlark.1 tovenlark-sync-endpoint.1)
    # -n: no name or time stamp, so the same sources give the same package.
    add_custom_command(OUTPUT ${gen}/${f}.gz
      COMMAND ${CMAKE_COMMAND} -E make_directory ${gen}
      COMMAND ${TVL_GZIP} -9n -c ${TVL_PACKAGING_DIR}/${f} > ${gen}/${f}.gz
      DEPENDS ${TVL_PACKAGING_DIR}/${f} VERBATIM)
    list(APPEND gzipped ${gen}/${f}.gz)
  endforeach()
  add_custom_target(tvl_desktop_files ALL DEPENDS ${gen}/tovenlark.png ${gzipped})
  add_dependencies(tovenlark tvl_desktop_files)

  install(FILES ${TVL_PACKAGING_DIR}/tovenlark.desktop DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/applications)
  install(FILES ${TVL_PACKAGING_DIR}/tovenlark.svg
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor/scalable/apps)
  install(FILES ${gen}/tovenlark.png DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor/256x256/apps)
  install(FILES ${TVL_PACKAGING_DIR}/nl.tovenlark.Tovenlark.metainfo.xml
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/metainfo)
  install(FILES ${gen}/tovenlark.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${CMAKE_SOURCE_DIR}/README.md ${TVL_PACKAGING_DIR}/copyright ${gen}/changelog.gz
    DESTINATION ${TVL_DOC_DIR})
endif()

# The shared database's endpoint, once its target is built, with its systemd unit
# (TVL_SYNC_ENDPOINT_UNIT: the unit file in the source tree).
set(TVL_SYNC_ENDPOINT_UNIT "${CMAKE_SOURCE_DIR}/src/syncendpoint/tovenlark-sync-endpoint.service" CACHE FILEPATH "The systemd unit of tovenlark-sync-endpoint")
# Debian 12 keeps packaged units in /lib (the same folder as /usr/lib on its merged /usr).
set(TVL_SYSTEMD_UNIT_DIR "/lib/systemd/system" CACHE PATH "Where the systemd unit is installed")
if(TARGET tovenlark-sync-endpoint)
  install(TARGETS tovenlark-sync-endpoint RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${CMAKE_BINARY_DIR}/packaging/tovenlark-sync-endpoint.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  if(TVL_SYNC_ENDPOINT_UNIT)
    install(FILES ${TVL_SYNC_ENDPOINT_UNIT} DESTINATION ${TVL_SYSTEMD_UNIT_DIR})
  else()
    message(WARNING "tovenlark-sync-endpoint is installed without its systemd unit: set TVL_SYNC_ENDPOINT_UNIT")
  endif()
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tovenlark)
set(CPACK_PACKAGE_VENDOR "Tovenlark")
set(CPACK_PACKAGE_CONTACT "Tovenlark <maintainers@users.noreply.c-seed-300a1456.example>"
  CACHE STRING "The package's maintainer")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# What the program needs beyond its libraries: the fonts its PDFs are drawn in, Qt's Dutch
# translations and the PDF tools; xdg-open opens the files it writes.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
  "fonts-crosextra-carlito, fonts-crosextra-caladea, fonts-liberation2, qt6-translations-l10n, poppler-utils")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "administration for Dutch youth care and social support providers")
# Lines of at most 79 characters, as Debian asks.
set(CPACK_PACKAGE_DESCRIPTION
  "Tovenlark keeps the administration of a care provider that delivers youth
care (Jeugdwet) and social support (Wmo) for Dutch municipalities: clients,
debtors and tariffs, care trajectories and hours delivered, claims and
invoices. It exchanges the iWmo and iJw messages with the municipalities
through VECOZO and keeps each administration in one encrypted database.")
include(CPack)
