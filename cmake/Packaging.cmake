# What `cmake --install` and the Debian package hold: the two programs, the desktop entry, the
# metainfo and the icon (and the command line's notification module, installed by platform/). The engines are not installed: the build links them into its bin folder
# only so that they sit beside the executables there; installed, the programs live in /usr/bin
# next to the 7zip and zstd packages' own 7zz and zstd, and bsdtar is found on the search path.
include(GNUInstallDirs)

set(TESSALUNE_APP_ID net.tessalune.Archive)

install(TARGETS tessalune-archive tessalune-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_SOURCE_DIR}/packaging/${TESSALUNE_APP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/${TESSALUNE_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/${TESSALUNE_APP_ID}.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

# The manual pages of both programs and the changelog, compressed as Debian keeps them (gzip
# without a name or time inside, so the same sources give the same bytes), and the copyright
# file as it is.
find_program(GZIP_PROGRAM gzip REQUIRED)
set(TESSALUNE_COMPRESSED)
foreach(source man/tessalune-archive.1 man/tessalune-cli.1 changelog)
  get_filename_component(name ${source} NAME)
  set(output ${CMAKE_BINARY_DIR}/packaging/${name}.gz)
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/packaging/${source} ${CMAKE_BINARY_DIR}/packaging/${name}
    COMMAND ${GZIP_PROGRAM} -9nf ${CMAKE_BINARY_DIR}/packaging/${name}
    DEPENDS ${CMAKE_SOURCE_DIR}/packaging/${source}
    VERBATIM)
  list(APPEND TESSALUNE_COMPRESSED ${output})
endforeach()
add_custom_target(tessalune_package_documents ALL DEPENDS ${TESSALUNE_COMPRESSED})
install(FILES ${CMAKE_BINARY_DIR}/packaging/tessalune-archive.1.gz ${CMAKE_BINARY_DIR}/packaging/tessalune-cli.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_BINARY_DIR}/packaging/changelog.gz ${CMAKE_SOURCE_DIR}/packaging/copyright
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/tessalune-archive)

# `cpack -G DEB` in the build folder (scripts/package.sh) writes the package there.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tessalune-archive)
set(CPACK_PACKAGE_VENDOR TESSALUNE)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Archive manager that checks archives before it extracts them")
# Lines of the description stay within 80 columns, as Debian's tools expect.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "TESSALUNE Archive opens, checks, extracts, tests and creates archives\n"
  "(ZIP, 7z, tar with gzip, bzip2, xz or Zstandard, cpio, ar, cabinet, Java\n"
  "archives). tessalune-cli drives the same engine from scripts.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "TESSALUNE <archive@tessalune.net>")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The Qt, QCoro and QtKeychain libraries the programs link come from dpkg-shlibdeps; what they
# load or start at run time is listed by hand: the engines (libarchive-tools brings the libarchive
# library the engine loads when it first reads through it), the QML modules the views import,
# the library QtKeychain opens to reach the Secret Service, and fonts for the CJK and Thai texts.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(TESSALUNE_RUNTIME_PACKAGES
  7zip libarchive-tools zstd
  qml6-module-qtquick qml6-module-qtquick-controls qml6-module-qtquick-dialogs
  qml6-module-qtquick-layouts qml6-module-qtquick-templates qml6-module-qtquick-window
  qml6-module-qtqml-workerscript qml6-module-qtqml qml6-module-qtquick-shapes
  qml6-module-qt-labs-folderlistmodel
  libsecret-1-0 libqt6svg6 qt6-translations-l10n
  fonts-noto-cjk fonts-thai-tlwg fonts-dejavu-core)
list(JOIN TESSALUNE_RUNTIME_PACKAGES ", " CPACK_DEBIAN_PACKAGE_DEPENDS)
# Wayland sessions run the window natively with the Wayland plugin, through XWayland without it.
# The desktop portal's file dialogs where the session has a portal.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland, qt6-xdgdesktopportal-platformtheme")

include(CPack)
