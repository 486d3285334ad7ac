# Installation and the Debian package. `cmake --workflow --preset package`
# builds the programs (the package preset: release, no tests, no benchmarks)
# and writes quenby_<version>_<arch>.deb into build/package with CPack;
# docs/packaging.md tells what is in it.
include(GNUInstallDirs)

set(packaging_source ${PROJECT_SOURCE_DIR}/packaging)
set(packaging_generated ${PROJECT_BINARY_DIR}/packaging)

# The program is built as Quenby, the name its windows carry; commands on
# Debian are lower case. install(PROGRAMS) does not strip, so it is done here
# when asked for (cpack, cmake --install --strip).
install(PROGRAMS $<TARGET_FILE:Quenby> DESTINATION ${CMAKE_INSTALL_BINDIR} RENAME quenby)
install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
        execute_process(COMMAND \"${CMAKE_STRIP}\"
            \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/quenby\"
            COMMAND_ERROR_IS_FATAL ANY)
    endif()")

install(FILES ${packaging_source}/quenby.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${packaging_source}/icons/quenby.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
foreach(size 48 256)
    install(FILES ${packaging_source}/icons/quenby-${size}.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
            RENAME quenby.png)
endforeach()

# The program reads exactly this file (Qt's system-wide settings of the
# product family), whatever the installation prefix.
set(QUENBY_FAMILY_SETTINGS_DIR "/etc/xdg/Orrintek Software")
install(FILES ${packaging_source}/Tarnwell.conf DESTINATION ${QUENBY_FAMILY_SETTINGS_DIR})

# Manual pages, changelog and copyright carry the version and the day the build
# was configured (SOURCE_DATE_EPOCH honoured); they are made and compressed at
# configure time, so any build can be installed.
string(TIMESTAMP QUENBY_MAN_DATE "%Y-%m-%d" UTC)
string(TIMESTAMP QUENBY_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
function(quenby_compress_text input output)
    configure_file(${input} ${packaging_generated}/${output} @ONLY)
    execute_process(COMMAND gzip -9nc ${output} WORKING_DIRECTORY ${packaging_generated}
                    OUTPUT_FILE ${packaging_generated}/${output}.gz COMMAND_ERROR_IS_FATAL ANY)
endfunction()
foreach(page quenby quenby-admin)
    quenby_compress_text(${packaging_source}/man/${page}.1.in ${page}.1)
    install(FILES ${packaging_generated}/${page}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()
quenby_compress_text(${packaging_source}/changelog.in changelog)
configure_file(${packaging_source}/copyright.in ${packaging_generated}/copyright @ONLY)
install(FILES ${packaging_generated}/changelog.gz ${packaging_generated}/copyright
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/quenby)

# Debian package.
install(FILES ${packaging_source}/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
        RENAME quenby)
file(WRITE ${packaging_generated}/conffiles "${QUENBY_FAMILY_SETTINGS_DIR}/Tarnwell.conf\n")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quenby)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Orrintek Software")
set(CPACK_PACKAGE_CONTACT "Orrintek Software <${QUENBY_SUPPORT_ADDRESS}>")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${PROJECT_HOMEPAGE_URL})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "check-in counter of a gage crib")
set(CPACK_PACKAGE_DESCRIPTION [[Quenby runs at the counter where lent measuring gages come back. It lists
the gages that are checked out; the operator picks their name, selects the
returned gages and checks them in. Each one gets a time-stamped log row in
the checked-out database and is released in the gages database shared with
the check-out stations (SQLite, Microsoft Access through ODBC, or
PostgreSQL).

With auto refresh on, Quenby and the Windows check-out stations tell each
other to re-read their lists over NetBIOS mailslot datagrams (UDP port 138).

The package also holds quenby-admin, which creates, fills and inspects the
databases and prints reports from the command line.]])
# Libraries from the binaries; the SQL drivers are plug-ins that Qt loads by
# name, and setcap grants the port in postinst.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6sql6-sqlite, libcap2-bin")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libqt6sql6-psql")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "libqt6sql6-odbc")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${packaging_source}/postinst ${packaging_generated}/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
include(CPack)
