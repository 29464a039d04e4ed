# Install rules and the Debian package (cpack -G DEB in the build folder).
# Included at the end of the top CMakeLists, after every target it installs.

install(TARGETS kivota6 RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(KIVOTA_DEVICE_LIBRARIES)
  install(TARGETS ${KIVOTA_DEVICE_LIBRARIES}
          LIBRARY DESTINATION ${KIVOTA_PRIVATE_LIBDIR})
endif()
# Which libraries the package must hold, for tests/package.
set(names)
foreach(lib ${KIVOTA_DEVICE_LIBRARIES})
  list(APPEND names $<TARGET_FILE_NAME:${lib}>)
endforeach()
file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/packaging/device-libraries.txt
     CONTENT "$<JOIN:${names},\n>\n")

set(KIVOTA_APP_ID com.tamsk.kivota6)
set(KIVOTA_SCREENSHOT_URL "https://kivota.tamsk.com/screenshots/running.png"
    CACHE STRING "Where docs/screenshots/running.png is published, for the AppStream metadata")
configure_file(${CMAKE_CURRENT_LIST_DIR}/${KIVOTA_APP_ID}.metainfo.xml.in
               ${CMAKE_BINARY_DIR}/packaging/${KIVOTA_APP_ID}.metainfo.xml @ONLY)

install(FILES ${CMAKE_CURRENT_LIST_DIR}/kivota6.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/kivota6.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${CMAKE_BINARY_DIR}/packaging/${KIVOTA_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# The manual page, compressed as Debian installs them (-n: no name or time
# stamp inside, so the package's bytes do not depend on the build's time).
find_program(GZIP_PROGRAM gzip REQUIRED)
configure_file(${CMAKE_SOURCE_DIR}/docs/kivota6.1.in ${CMAKE_BINARY_DIR}/packaging/kivota6.1 @ONLY)
set(KIVOTA_MAN_PAGE ${CMAKE_BINARY_DIR}/packaging/kivota6.1.gz)
add_custom_command(
  OUTPUT ${KIVOTA_MAN_PAGE}
  COMMAND ${GZIP_PROGRAM} -9 -n -f -k ${CMAKE_BINARY_DIR}/packaging/kivota6.1
  DEPENDS ${CMAKE_BINARY_DIR}/packaging/kivota6.1
  VERBATIM)
add_custom_target(kivota6_man ALL DEPENDS ${KIVOTA_MAN_PAGE})
install(FILES ${KIVOTA_MAN_PAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kivota6)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Tamsk)
set(CPACK_PACKAGE_CONTACT "Kivota 6 developers <kivota6@tamsk.com>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "test bench for power supplies switched by relays")
# The long description; CPack puts the summary above it as the synopsis.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Kivota 6 switches up to eight power supplies on and off through a USB relay
board on a repeating schedule, checks each switched supply's voltage on a USB
A/D board, halts the run when a voltage leaves its band and writes a daily CSV
log. The schedule is shown as a live timing diagram whose edges are dragged
with the mouse.
.
Without hardware it runs on a simulated bench of its own, which is included.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
