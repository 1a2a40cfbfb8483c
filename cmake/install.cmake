# What `cmake --install` puts where: the programs, the menu entry with its icon, the software
# centre's metadata, the manual pages and the notes on serial access; then the Debian package
# that CPack makes of the same tree.

include(GNUInstallDirs)

# Whatever the umask of the build, the folders made are rwxr-xr-x.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# The one id the software centre knows the program by; the file names follow it.
set(MIFARE_RW_APPSTREAM_ID example.maker.mifare_rw)
# The day PROJECT_VERSION was released: set it anew with the version.
set(MIFARE_RW_RELEASE_DATE 2026-12-22)

set(MIFARE_RW_PACKAGING ${PROJECT_SOURCE_DIR}/packaging)
set(MIFARE_RW_GENERATED ${PROJECT_BINARY_DIR}/packaging)

set(programs mifare-rw mifare-reader-sim)
set(manuals mifare-rw mifare-reader-sim)
set(MIFARE_RW_APPSTREAM_CLI "")
if(TARGET mifare-cli)
    list(APPEND programs mifare-cli)
    list(APPEND manuals mifare-cli)
    set(MIFARE_RW_APPSTREAM_CLI "    <binary>mifare-cli</binary>\n")
endif()
install(TARGETS ${programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

install(FILES ${MIFARE_RW_PACKAGING}/mifare-rw.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)

set(metainfo ${MIFARE_RW_GENERATED}/${MIFARE_RW_APPSTREAM_ID}.metainfo.xml)
configure_file(${MIFARE_RW_PACKAGING}/mifare-rw.metainfo.xml.in ${metainfo} @ONLY)
install(FILES ${metainfo} DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# The icon is drawn once, as SVG; menus that want pixels get them rendered from it.
set(icon ${MIFARE_RW_PACKAGING}/mifare-rw.svg)
install(FILES ${icon} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
find_program(MIFARE_RW_RSVG_CONVERT rsvg-convert)
if(MIFARE_RW_RSVG_CONVERT)
    set(pngs)
    foreach(size 16 32 48 64 128 256)
        set(dir ${MIFARE_RW_GENERATED}/icons/${size}x${size})
        add_custom_command(OUTPUT ${dir}/mifare-rw.png
            COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
            COMMAND ${MIFARE_RW_RSVG_CONVERT} -w ${size} -h ${size} -o ${dir}/mifare-rw.png ${icon}
            DEPENDS ${icon}
            VERBATIM)
        list(APPEND pngs ${dir}/mifare-rw.png)
        install(FILES ${dir}/mifare-rw.png
                DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
    endforeach()
    add_custom_target(mifare_icons ALL DEPENDS ${pngs})
else()
    message(STATUS "rsvg-convert (Debian: librsvg2-bin) not found: only the SVG icon installs")
endif()

# Debian wants manual pages compressed; gzip -n keeps the package the same from build to build.
find_program(MIFARE_RW_GZIP gzip)
set(pages)
foreach(manual ${manuals})
    set(page ${MIFARE_RW_GENERATED}/man/${manual}.1)
    configure_file(${MIFARE_RW_PACKAGING}/man/${manual}.1 ${page} @ONLY)
    if(MIFARE_RW_GZIP)
        add_custom_command(OUTPUT ${page}.gz
            COMMAND ${MIFARE_RW_GZIP} -9nkf ${page}
            DEPENDS ${page}
            VERBATIM)
        list(APPEND pages ${page}.gz)
        install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    else()
        install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    endif()
endforeach()
if(pages)
    add_custom_target(mifare_manuals ALL DEPENDS ${pages})
endif()

install(FILES ${MIFARE_RW_PACKAGING}/README.Debian DESTINATION ${CMAKE_INSTALL_DOCDIR})

# All that installs and nothing more: a package build configured with
# CMAKE_SKIP_INSTALL_ALL_DEPENDENCY builds this alone and leaves the tests unbuilt.
add_custom_target(mifare_installed)
add_dependencies(mifare_installed ${programs})
foreach(part mifare_icons mifare_manuals)
    if(TARGET ${part})
        add_dependencies(mifare_installed ${part})
    endif()
endforeach()

# The menu's and the software centre's own validators read the tree as a package lays it out
# under /usr; where a validator is not installed, its test is skipped.
foreach(check desktop appstream)
    add_test(NAME install_${check}_valid
        COMMAND ${CMAKE_COMMAND} -DCHECK=${check} -DBUILD=${PROJECT_BINARY_DIR}
                -DOUT=${PROJECT_BINARY_DIR}/install-check/${check}
                -DAPPSTREAM_ID=${MIFARE_RW_APPSTREAM_ID}
                -P ${PROJECT_SOURCE_DIR}/cmake/checkinstall.cmake)
    set_tests_properties(install_${check}_valid PROPERTIES
        SKIP_REGULAR_EXPRESSION "SKIP: "
        RESOURCE_LOCK build_tree
        TIMEOUT 120)
endforeach()

include(cmake/package.cmake)
