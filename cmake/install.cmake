# What `cmake --install` puts where: the programs, the menu entry with its icon, the software
# centre's metadata, the manual pages, the notes on serial access, the copyright and the
# changelog; then the Debian package that CPack makes of the same tree.

include(GNUInstallDirs)

# Whatever the umask of the build, the folders made are rwxr-xr-x.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# The one id the software centre knows the program by; the file names follow it.
set(MIFARE_RW_APPSTREAM_ID example.maker.mifare_rw)
set(MIFARE_RW_PACKAGING ${PROJECT_SOURCE_DIR}/packaging)
set(MIFARE_RW_GENERATED ${PROJECT_BINARY_DIR}/packaging)

# The changelog's latest entry is the release: it has to be for PROJECT_VERSION, and its day is
# the release date the software centre shows, whatever day the package is built.
set(changelog ${MIFARE_RW_PACKAGING}/changelog)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${changelog})
file(STRINGS ${changelog} changelog_lines)
list(GET changelog_lines 0 latest)
if(NOT latest MATCHES "^mifare-rw \\(([^)]+)\\) ")
    message(FATAL_ERROR "packaging/changelog does not begin with an entry: ${latest}")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
    message(FATAL_ERROR "packaging/changelog's latest entry is for ${CMAKE_MATCH_1}, "
                        "the project is ${PROJECT_VERSION}: add an entry for the release")
endif()
set(MIFARE_RW_RELEASE_DATE "")
foreach(line ${changelog_lines})
    if(line MATCHES "^ -- .*  [A-Z][a-z][a-z], +([0-9]+) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) ")
        set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
        list(FIND months ${CMAKE_MATCH_2} month)
        math(EXPR month "${month} + 1")
        string(LENGTH "${CMAKE_MATCH_1}" day_digits)
        set(day ${CMAKE_MATCH_1})
        if(day_digits EQUAL 1)
            set(day 0${day})
        endif()
        if(month LESS 10)
            set(month 0${month})
        endif()
        set(MIFARE_RW_RELEASE_DATE ${CMAKE_MATCH_3}-${month}-${day})
        break()
    endif()
endforeach()
if(NOT MIFARE_RW_RELEASE_DATE)
    message(FATAL_ERROR "packaging/changelog's latest entry has no trailer line with its date")
endif()

set(programs mifare-rw mifare-reader-sim)
set(manuals mifare-rw mifare-reader-sim)
set(MIFARE_RW_APPSTREAM_CLI "")
if(TARGET mifare-cli)
    list(APPEND programs mifare-cli)
    list(APPEND manuals mifare-cli)
    set(MIFARE_RW_APPSTREAM_CLI "    <binary>mifare-cli</binary>\n")
endif()
install(TARGETS ${programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# bash loads a command's completion from here when the command is first completed.
if(MIFARE_CLI_COMPLETION)
    install(FILES ${MIFARE_CLI_COMPLETION}
            DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
endif()

# The window of pages, and the workbench alone ("Mifare 整卡工具"), both under Utilities.
install(FILES ${MIFARE_RW_PACKAGING}/mifare-rw.desktop
              ${MIFARE_RW_PACKAGING}/mifare-rw-workbench.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)

# Software centres take screenshots only from a web address; without one the metadata has none.
set(MIFARE_RW_SCREENSHOTS_URL "" CACHE STRING
    "The web address docs/screenshots is published at, for the software centre's metadata")
include(cmake/metainfo.cmake)
set(metainfo ${MIFARE_RW_GENERATED}/${MIFARE_RW_APPSTREAM_ID}.metainfo.xml)
mifare_write_metainfo(${MIFARE_RW_PACKAGING}/mifare-rw.metainfo.xml.in ${metainfo}
                      "${MIFARE_RW_SCREENSHOTS_URL}")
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

install(FILES ${MIFARE_RW_PACKAGING}/README.Debian ${MIFARE_RW_PACKAGING}/copyright
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
# As Debian names the changelog of a package that is its own upstream, compressed as the
# manual pages are.
set(changelog_copy ${MIFARE_RW_GENERATED}/changelog)
configure_file(${changelog} ${changelog_copy} COPYONLY)
if(MIFARE_RW_GZIP)
    add_custom_command(OUTPUT ${changelog_copy}.gz
        COMMAND ${MIFARE_RW_GZIP} -9nkf ${changelog_copy}
        DEPENDS ${changelog_copy}
        VERBATIM)
    add_custom_target(mifare_changelog ALL DEPENDS ${changelog_copy}.gz)
    install(FILES ${changelog_copy}.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
else()
    install(FILES ${changelog_copy} DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()

# All that installs and nothing more: a package build configured with
# CMAKE_SKIP_INSTALL_ALL_DEPENDENCY builds this alone and leaves the tests unbuilt.
add_custom_target(mifare_installed)
add_dependencies(mifare_installed ${programs})
foreach(part mifare_icons mifare_manuals mifare_changelog mifare_cli_completion)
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
# The metadata as it comes out with screenshots, for a build that has an address for them.
add_test(NAME install_appstream_screenshots_valid
    COMMAND ${CMAKE_COMMAND}
            -DTEMPLATE=${MIFARE_RW_PACKAGING}/mifare-rw.metainfo.xml.in
            -DOUTPUT=${PROJECT_BINARY_DIR}/install-check/screenshots/${MIFARE_RW_APPSTREAM_ID}.metainfo.xml
            -DSCREENSHOTS_URL=https://screenshots.test/mifare-rw/docs/screenshots
            -DMIFARE_RW_APPSTREAM_ID=${MIFARE_RW_APPSTREAM_ID}
            -DPROJECT_VERSION=${PROJECT_VERSION}
            -DMIFARE_RW_RELEASE_DATE=${MIFARE_RW_RELEASE_DATE}
            -DSCREENSHOTS_DIR=${PROJECT_SOURCE_DIR}/docs/screenshots
            -P ${PROJECT_SOURCE_DIR}/cmake/metainfo.cmake)
set_tests_properties(install_appstream_screenshots_valid PROPERTIES
    SKIP_REGULAR_EXPRESSION "SKIP: "
    TIMEOUT 120)

include(cmake/package.cmake)
