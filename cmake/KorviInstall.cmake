# The installation and the Debian package.
#
# `cmake --install <build> --prefix /usr` (DESTDIR too) lays the host out as Debian programs are:
#   bin/korvi-log                            a relative link to the program file
#   lib/korvi-log/korvi-log                  the program, and korvi-bridge beside it when the
#                                            build has one (the host looks beside its real file)
#   share/lintian/overrides/korvi-log        the bridge program's lintian overrides, when it
#                                            came with them (cmake/KorviBridgeOverrides.cmake)
#   share/applications/<id>.desktop          the menu entry; the window's class and Wayland
#                                            application id are <id> too
#   share/icons/hicolor/<size>/apps/<id>.png 32x32, 128x128 and 256x256
#   share/metainfo/<id>.metainfo.xml         AppStream metadata
#   share/man/man1/korvi-log.1.gz            the manual page
#   share/doc/korvi-log/                     copyright and changelog.gz
# scripts/package.sh turns that tree into a package with CPack's DEB generator.

# A development build trusts the development server's pages and has the web inspector on: it is
# never installed or packaged, so it gets no install rules and no CPack configuration.
if(KORVI_DEV_SERVER)
  message(STATUS "KORVI_DEV_SERVER is on: this development build has no installation and no package")
  return()
endif()
include(KorviBridgeOverrides)

# The application identifier of the built-in configuration (src/main/configuration.h).
set(KORVI_APP_ID com.korvilog.desktop)
set(KORVI_PACKAGE_NAME korvi-log)
set(KORVI_PROGRAM_DIR lib/${KORVI_PACKAGE_NAME})
# The package's prefix, without its leading "/": lintian names files so.
set(KORVI_PACKAGE_PREFIX usr)
set(KORVI_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging/linux)
set(KORVI_PACKAGING_BUILD_DIR ${PROJECT_BINARY_DIR}/packaging)

set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

install(TARGETS korvi-log RUNTIME DESTINATION ${KORVI_PROGRAM_DIR})
if(KORVI_BRIDGE_PROGRAM_FOUND)
  # Byte for byte, never stripped (a stripping install strips only what it built): a one-file
  # bundle keeps its program and libraries after its ELF data, and strip would cut them off.
  install(PROGRAMS ${KORVI_BRIDGE_PROGRAM_FOUND} DESTINATION ${KORVI_PROGRAM_DIR} RENAME korvi-bridge)
  # Its lintian overrides, when its supplier gave some, are the package's only ones.
  file(GLOB overrides CONFIGURE_DEPENDS "${KORVI_BRIDGE_PROGRAM}.lintian-overrides")
  if(overrides)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${overrides}")
    korvi_bridge_overrides_problem(problem "${overrides}" "${KORVI_PACKAGE_PREFIX}/${KORVI_PROGRAM_DIR}/korvi-bridge")
    if(problem)
      message(FATAL_ERROR "${overrides}: ${problem}")
    endif()
    install(FILES "${overrides}" DESTINATION share/lintian/overrides RENAME ${KORVI_PACKAGE_NAME})
  endif()
endif()
# The link is made in the build tree and installed as a link.
file(MAKE_DIRECTORY ${KORVI_PACKAGING_BUILD_DIR}/bin)
file(CREATE_LINK ../${KORVI_PROGRAM_DIR}/korvi-log ${KORVI_PACKAGING_BUILD_DIR}/bin/korvi-log SYMBOLIC)
install(FILES ${KORVI_PACKAGING_BUILD_DIR}/bin/korvi-log DESTINATION bin)

install(FILES ${KORVI_PACKAGING_DIR}/${KORVI_APP_ID}.desktop DESTINATION share/applications)
install(FILES ${KORVI_PACKAGING_DIR}/${KORVI_APP_ID}.metainfo.xml DESTINATION share/metainfo)
foreach(icon 32x32:32x32 128x128:128x128 256x256:128x128@2x)
  string(REPLACE ":" ";" icon ${icon})
  list(GET icon 0 size)
  list(GET icon 1 file)
  install(FILES ${PROJECT_SOURCE_DIR}/icons/${file}.png DESTINATION share/icons/hicolor/${size}/apps
          RENAME ${KORVI_APP_ID}.png)
endforeach()

# Debian wants the manual page and the changelog compressed, reproducibly (no name, no time).
find_program(KORVI_GZIP gzip REQUIRED)
set(KORVI_COMPRESSED)
foreach(pair "korvi-log.1:korvi-log.1.gz" "changelog:changelog.gz")
  string(REPLACE ":" ";" pair ${pair})
  list(GET pair 0 source)
  list(GET pair 1 compressed)
  add_custom_command(OUTPUT ${KORVI_PACKAGING_BUILD_DIR}/${compressed}
    COMMAND ${KORVI_GZIP} -9n -c ${KORVI_PACKAGING_DIR}/${source} > ${KORVI_PACKAGING_BUILD_DIR}/${compressed}
    DEPENDS ${KORVI_PACKAGING_DIR}/${source}
    COMMENT "Compressing ${source} for the installation")
  list(APPEND KORVI_COMPRESSED ${KORVI_PACKAGING_BUILD_DIR}/${compressed})
endforeach()
add_custom_target(korvi_install_files ALL DEPENDS ${KORVI_COMPRESSED})
install(FILES ${KORVI_PACKAGING_BUILD_DIR}/korvi-log.1.gz DESTINATION share/man/man1)
install(FILES ${KORVI_PACKAGING_DIR}/copyright ${KORVI_PACKAGING_BUILD_DIR}/changelog.gz
        DESTINATION share/doc/${KORVI_PACKAGE_NAME})

# The Debian package. Its version is the project's; its dependencies come from the program's
# libraries (dpkg-shlibdeps). The host's program is stripped and its debug information is not
# packaged: the -dbgsym package of this CPack (3.25) lists its file by the build machine's
# absolute path in its md5sums and lacks the marker of a debug package, so lintian rejects it.
# The unstripped program stays in the build folder, with the same build id.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${KORVI_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /${KORVI_PACKAGE_PREFIX})
set(CPACK_PACKAGE_CONTACT "Korvi Log <support@korvilog.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "coffee roasting log manager, desktop host")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Korvi Log is the roasting instrumentation and record-keeping system for
coffee roasters. This desktop program shows the Korvi Log web application
in a window of its own, reads the roaster over a serial port (Modbus RTU),
keeps local backup copies of saved roast logs and starts the bridge program
that connects other roasting tools.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The pages are Korean first; a machine without a Korean font shows their text as boxes. No
# library names a font, so dpkg-shlibdeps cannot find this one.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-nanum | fonts-noto-cjk")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_STRIP_FILES ON)
include(CPack)
