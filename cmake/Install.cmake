# Installing the app on a Linux desktop (cmake --install, GNUInstallDirs) and its Debian package (cpack -G DEB):
# the program, its resources in share/vemora/resources (found relative to the installed program), the desktop
# entry, the icons and the AppStream metadata. Nothing of the tests or benchmarks; the demo broadcaster and its
# feeds only with VEMORA_INSTALL_DEMO.

option(VEMORA_INSTALL_DEMO "Also install vemora-demo-server and the demo feeds, for a try-out" OFF)

install(TARGETS vemora RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The app's program, which the installed program becomes (composition/Launcher.h).
install(TARGETS vemora-app RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR})
# The browser engine's module, where the installed program looks for it.
install(TARGETS vemora_web_engine LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/vemora)
install(DIRECTORY resources/ DESTINATION ${VEMORA_DATA_DIR}/resources)

# The desktop entry is named after the app's desktop id (platform/foundation/Bundle.h), the AppStream metadata
# after the bundle's identifier.
install(FILES packaging/vemora.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(DIRECTORY packaging/icons/hicolor DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)
configure_file(packaging/no.vemora.radio.metainfo.xml.in ${CMAKE_BINARY_DIR}/packaging/no.vemora.radio.metainfo.xml
               @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/packaging/no.vemora.radio.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

if(VEMORA_INSTALL_DEMO)
  if(NOT TARGET vemora-demo-server)
    message(FATAL_ERROR "VEMORA_INSTALL_DEMO: this tree has no demo broadcaster (demo/)")
  endif()
  install(TARGETS vemora-demo-server RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(DIRECTORY demo/feeds demo/pages demo/map DESTINATION ${VEMORA_DATA_DIR}/demo)
endif()

# The Debian package: what the installed program needs at run time is the second column onwards of
# scripts/debian-packages, the list scripts/install-deps installs from.
file(STRINGS scripts/debian-packages vemora_package_lines)
set(vemora_runtime_packages)
foreach(line IN LISTS vemora_package_lines)
  string(REGEX REPLACE "#.*" "" line "${line}")
  string(STRIP "${line}" line)
  if(line STREQUAL "")
    continue()
  endif()
  string(REGEX REPLACE "[ \t]+" ";" words "${line}")
  list(POP_FRONT words)
  list(APPEND vemora_runtime_packages ${words})
endforeach()
list(REMOVE_DUPLICATES vemora_runtime_packages)
list(JOIN vemora_runtime_packages ", " CPACK_DEBIAN_PACKAGE_DEPENDS)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vemora)
set(CPACK_PACKAGE_VENDOR Vemora)
set(CPACK_PACKAGE_VERSION ${VEMORA_VERSION})
set(CPACK_PACKAGE_CONTACT "Vemora <${VEMORA_FEEDBACK_EMAIL}>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Listen to the radio channels of Vemora")
set(CPACK_PACKAGE_DESCRIPTION
    "The listener app of the radio broadcaster Vemora: its live radio channels with what is on air, live TV, and its podcasts.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${VEMORA_BUILD_NUMBER})
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://vemora.no)
include(CPack)
