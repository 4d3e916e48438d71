# The desktop program installed as a desktop program, and its Debian package.
#
#   cmake --install build [--prefix DIR]
#
# puts, under the prefix (/usr/local by default):
#   bin/cpc                                    the program
#   share/cpc/                                 its read-only data: the pictures, help.txt,
#                                              graphics/ (the keyboard skins), and rom/
#                                              with a note (ROMs for every user)
#   share/applications/cpc.desktop             the desktop's menu entry, which also opens
#                                              CPC disks, snapshots and tapes (Exec=cpc %f)
#   share/mime/packages/cpc.xml                those files' types (.dsk .dsz .sna .snz .cdt .csw)
#   share/icons/hicolor/128x128/apps/cpc.png   the icon (tools/make_pictures.cpp)
#   share/man/man6/cpc.6.gz                    the manual page, made from the usage text
#                                              (tools/make_man.cpp)
# The program finds its data from where it is (app/directories.h), so a
# moved prefix or an unpacked package works. The handheld's build installs
# nothing: its program folder is the SD-card package (tools/handheld_package.sh).
#
# CPack makes the Debian package of the same tree, with /usr as the prefix
# and its dependencies from the shared libraries the program links
# (dpkg-shlibdeps): tools/make_deb.sh.
if(CPC_HANDHELD)
  return()
endif()

include(GNUInstallDirs)

# The version, from the one place the program has it.
file(STRINGS ${CMAKE_SOURCE_DIR}/host/version.h cpc_version_line REGEX "PROGRAM_VERSION\\[\\] = \"[^\"]+\"")
string(REGEX REPLACE ".*\"([^\"]+)\".*" "\\1" CPC_VERSION "${cpc_version_line}")
if(NOT CPC_VERSION MATCHES "^[0-9]+\\.[0-9]+\\.[0-9]+$")
  message(FATAL_ERROR "cannot read the version from host/version.h")
endif()

# The manual page, from the usage text (one source for --help and man cpc).
add_executable(make_man tools/make_man.cpp app/command_line.cpp)
target_include_directories(make_man PRIVATE ${CMAKE_SOURCE_DIR})
find_program(CPC_GZIP gzip REQUIRED)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/cpc.6 ${CMAKE_BINARY_DIR}/cpc.6.gz
                   COMMAND make_man ${CMAKE_BINARY_DIR}/cpc.6
                   COMMAND ${CPC_GZIP} -9nkf ${CMAKE_BINARY_DIR}/cpc.6
                   DEPENDS make_man
                   COMMENT "Making the manual page cpc.6"
                   VERBATIM)
add_custom_target(man_page ALL DEPENDS ${CMAKE_BINARY_DIR}/cpc.6 ${CMAKE_BINARY_DIR}/cpc.6.gz)

set(cpc_data_dir ${CMAKE_INSTALL_DATADIR}/cpc)
install(TARGETS cpc RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES data/background.png data/help.png data/thumb.png data/splash.png data/help.txt
        DESTINATION ${cpc_data_dir})
install(DIRECTORY data/graphics/ DESTINATION ${cpc_data_dir}/graphics PATTERN .keep EXCLUDE)
install(FILES tools/desktop/rom_readme.txt DESTINATION ${cpc_data_dir}/rom RENAME README.txt)
install(FILES tools/desktop/cpc.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES tools/desktop/cpc-mime.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages RENAME cpc.xml)
install(FILES tools/desktop/cpc.png DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/128x128/apps)
install(FILES ${CMAKE_BINARY_DIR}/cpc.6.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)

# ---- The Debian package (cpack -G DEB, as tools/make_deb.sh runs it)
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME cpc-emulator)
set(CPACK_PACKAGE_VERSION ${CPC_VERSION})
set(CPACK_PACKAGE_CONTACT "CPC emulator developers <cpc-emulator@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Amstrad CPC 464, 664 and 6128 emulator")
# After the summary; CPack indents the lines as Debian wants.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Plays CPC software from disk images (.dsk, .dsz), tapes (.cdt, .tzx, .csw,
.wav) and snapshots (.sna, .snz), plain or in zip archives, with the CPC's
picture, sound and keyboard, five save slots per game, cheats, a disk
explorer and a virtual keyboard. The CPC's ROM images are not included:
each user puts them into ~/.local/share/cpc/rom (or the administrator into
/usr/share/cpc/rom).")
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
include(CPack)
