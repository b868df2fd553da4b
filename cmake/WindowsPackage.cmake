# What `cmake --install` (and `cpack -G ZIP`) puts in one folder on Windows: the two programs,
# the engines beside them, the other libraries they link (copied by vcpkg, see
# X_VCPKG_APPLOCAL_DEPS_INSTALL in CMakePresets.json), and what windeployqt adds for the window:
# the Qt libraries, the platform, style and TLS plugins and the QML modules the views import.
set_target_properties(tessalune-archive PROPERTIES WIN32_EXECUTABLE ON)
install(TARGETS tessalune-archive tessalune-cli RUNTIME DESTINATION .)
install(FILES ${TESSALUNE_WINDOWS_ENGINES} DESTINATION .)

# vcpkg keeps Qt's deployment tool under tools/Qt6/bin of its installed tree.
find_program(TESSALUNE_WINDEPLOYQT windeployqt
  HINTS "${Qt6_DIR}/../../tools/Qt6/bin" "${Qt6_DIR}/../../../bin" REQUIRED)
install(CODE "
  execute_process(COMMAND \"${TESSALUNE_WINDEPLOYQT}\" --release --no-translations --compiler-runtime
                          --qmldir \"${CMAKE_SOURCE_DIR}/qml\"
                          \"\${CMAKE_INSTALL_PREFIX}/tessalune-archive.exe\"
                          \"\${CMAKE_INSTALL_PREFIX}/tessalune-cli.exe\"
                  COMMAND_ERROR_IS_FATAL ANY)")

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME tessalune-archive)
set(CPACK_PACKAGE_VENDOR TESSALUNE)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME tessalune-archive-${PROJECT_VERSION}-windows-x64)
include(CPack)
