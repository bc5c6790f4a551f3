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

# Two packages from one tree, as a client and its server: the desktop program (component
# desktop) and the endpoint alone, without Qt (component endpoint).
set(TVL_ENDPOINT_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/tovenlark-sync-endpoint)
set(TVL_ENDPOINT_PACKAGING_DIR ${TVL_PACKAGING_DIR}/endpoint)

# The PNG icon and the compressed documents are made from the files in packaging/.
find_program(TVL_GZIP gzip REQUIRED)
set(gen ${CMAKE_BINARY_DIR}/packaging)
set(gzipped)
foreach(f changelog tovenlark.1 tovenlark-sync-endpoint.1)
  # -n: no name or time stamp, so the same sources give the same package.
  add_custom_command(OUTPUT ${gen}/${f}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${gen}
    COMMAND ${TVL_GZIP} -9n -c ${TVL_PACKAGING_DIR}/${f} > ${gen}/${f}.gz
    DEPENDS ${TVL_PACKAGING_DIR}/${f} VERBATIM)
  list(APPEND gzipped ${gen}/${f}.gz)
endforeach()
add_custom_target(tvl_packaging_docs ALL DEPENDS ${gzipped})

if(TVL_WITH_GUI)
  install(TARGETS tovenlark RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT desktop)

  find_program(TVL_RSVG_CONVERT rsvg-convert REQUIRED)
  add_custom_command(OUTPUT ${gen}/tovenlark.png
    COMMAND ${CMAKE_COMMAND} -E make_directory ${gen}
    COMMAND ${TVL_RSVG_CONVERT} -w 256 -h 256 -o ${gen}/tovenlark.png ${TVL_PACKAGING_DIR}/tovenlark.svg
    DEPENDS ${TVL_PACKAGING_DIR}/tovenlark.svg VERBATIM)
  add_custom_target(tvl_desktop_files ALL DEPENDS ${gen}/tovenlark.png tvl_packaging_docs)
  add_dependencies(tovenlark tvl_desktop_files)

  install(FILES ${TVL_PACKAGING_DIR}/tovenlark.desktop DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/applications
    COMPONENT desktop)
  install(FILES ${TVL_PACKAGING_DIR}/tovenlark.svg
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor/scalable/apps COMPONENT desktop)
  install(FILES ${gen}/tovenlark.png DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor/256x256/apps
    COMPONENT desktop)
  install(FILES ${TVL_PACKAGING_DIR}/nl.tovenlark.Tovenlark.metainfo.xml
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/metainfo COMPONENT desktop)
  install(FILES ${gen}/tovenlark.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT desktop)
  # The office's README; the developers' README stays in the repository.
  install(FILES ${TVL_PACKAGING_DIR}/README.office.md DESTINATION ${TVL_DOC_DIR} RENAME README.md
    COMPONENT desktop)
  install(FILES ${TVL_PACKAGING_DIR}/copyright ${gen}/changelog.gz DESTINATION ${TVL_DOC_DIR} COMPONENT desktop)
endif()

# The shared database's endpoint with its systemd unit (TVL_SYNC_ENDPOINT_UNIT: the unit file in
# the source tree), its configuration folder and its store.
set(TVL_SYNC_ENDPOINT_UNIT "${CMAKE_SOURCE_DIR}/src/syncendpoint/tovenlark-sync-endpoint.service" CACHE FILEPATH "The systemd unit of tovenlark-sync-endpoint")
# Debian 12 keeps packaged units in /lib (the same folder as /usr/lib on its merged /usr).
set(TVL_SYSTEMD_UNIT_DIR "/lib/systemd/system" CACHE PATH "Where the systemd unit is installed")
if(TARGET tovenlark-sync-endpoint)
  add_dependencies(tovenlark-sync-endpoint tvl_packaging_docs)
  install(TARGETS tovenlark-sync-endpoint RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT endpoint)
  install(FILES ${gen}/tovenlark-sync-endpoint.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT endpoint)
  if(TVL_SYNC_ENDPOINT_UNIT)
    install(FILES ${TVL_SYNC_ENDPOINT_UNIT} DESTINATION ${TVL_SYSTEMD_UNIT_DIR} COMPONENT endpoint)
  else()
    message(WARNING "tovenlark-sync-endpoint is installed without its systemd unit: set TVL_SYNC_ENDPOINT_UNIT")
  endif()
  # Owner and mode come from the postinst, once the user exists.
  install(DIRECTORY DESTINATION /etc/tovenlark-sync COMPONENT endpoint)
  install(DIRECTORY DESTINATION /var/lib/tovenlark-sync COMPONENT endpoint)
  install(FILES ${TVL_PACKAGING_DIR}/README.office.md DESTINATION ${TVL_ENDPOINT_DOC_DIR} RENAME README.md
    COMPONENT endpoint)
  install(FILES ${TVL_PACKAGING_DIR}/copyright ${gen}/changelog.gz DESTINATION ${TVL_ENDPOINT_DOC_DIR}
    COMPONENT endpoint)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL endpoint)
if(TVL_WITH_GUI)
  list(PREPEND CPACK_COMPONENTS_ALL desktop)
endif()
set(CPACK_PACKAGE_NAME tovenlark)
set(CPACK_DEBIAN_PACKAGE_SOURCE tovenlark)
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

set(CPACK_DEBIAN_DESKTOP_PACKAGE_NAME tovenlark)
set(CPACK_DEBIAN_DESKTOP_FILE_NAME DEB-DEFAULT)
# What the program needs beyond its libraries: the fonts its PDFs are drawn in, a sans-serif
# font for its screens and Qt's Dutch translations; xdg-open opens the files it writes.
set(CPACK_DEBIAN_DESKTOP_PACKAGE_DEPENDS
  "fonts-crosextra-carlito, fonts-crosextra-caladea, fonts-liberation2, fonts-dejavu-core, qt6-translations-l10n")
set(CPACK_DEBIAN_DESKTOP_PACKAGE_RECOMMENDS "xdg-utils")
set(CPACK_DEBIAN_DESKTOP_PACKAGE_SUGGESTS "tovenlark-sync-endpoint")
set(CPACK_DEBIAN_DESKTOP_PACKAGE_SECTION misc)
set(CPACK_COMPONENT_DESKTOP_DESCRIPTION
  "administration for Dutch youth care and social support providers
Tovenlark keeps the administration of a care provider that delivers youth
care (Jeugdwet) and social support (Wmo) for Dutch municipalities: clients,
debtors and tariffs, care trajectories and hours delivered, claims and
invoices. It exchanges the iWmo and iJw messages with the municipalities
through VECOZO and keeps each administration in one encrypted database.")

set(CPACK_DEBIAN_ENDPOINT_PACKAGE_NAME tovenlark-sync-endpoint)
set(CPACK_DEBIAN_ENDPOINT_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_ENDPOINT_PACKAGE_DEPENDS "adduser")
set(CPACK_DEBIAN_ENDPOINT_PACKAGE_SECTION net)
set(CPACK_DEBIAN_ENDPOINT_PACKAGE_CONTROL_EXTRA
  ${TVL_ENDPOINT_PACKAGING_DIR}/postinst ${TVL_ENDPOINT_PACKAGING_DIR}/prerm ${TVL_ENDPOINT_PACKAGING_DIR}/postrm)
set(CPACK_DEBIAN_ENDPOINT_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Lines of at most 79 characters, as Debian asks.
set(CPACK_COMPONENT_ENDPOINT_DESCRIPTION
  "sync endpoint for Tovenlark's shared administrations
The endpoint through which the workstations of one office share a Tovenlark
administration: it keeps the last encrypted copies (it never decrypts them)
and hands the right to write to one workstation at a time. It runs as the
systemd service tovenlark-sync-endpoint, which the package leaves disabled.")
include(CPack)
