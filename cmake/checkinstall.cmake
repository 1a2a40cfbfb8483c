# cmake -DCHECK=desktop|appstream -DBUILD=DIR -DOUT=DIR -DAPPSTREAM_ID=ID -P checkinstall.cmake
#
# Installs the build into OUT as the package lays it out under /usr, then has a validator read
# what a desktop reads there: desktop-file-validate the menu entry, appstreamcli the software
# centre's metadata together with the entry and the icons it points at. Prints "SKIP: " when
# the validator is not installed.

if(CHECK STREQUAL "desktop")
    set(tool desktop-file-validate)
    set(package desktop-file-utils)
elseif(CHECK STREQUAL "appstream")
    set(tool appstreamcli)
    set(package appstream)
else()
    message(FATAL_ERROR "CHECK must be desktop or appstream, not '${CHECK}'")
endif()
find_program(validator ${tool})
if(NOT validator)
    message("SKIP: ${tool} is not installed (Debian: ${package})")
    return()
endif()

file(REMOVE_RECURSE ${OUT})
set(ENV{DESTDIR} ${OUT})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix /usr
                RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "cmake --install failed: ${status}")
endif()

set(root ${OUT}/usr)
if(CHECK STREQUAL "desktop")
    foreach(name mifare-rw mifare-rw-workbench)
        set(entry ${root}/share/applications/${name}.desktop)
        if(NOT EXISTS ${entry})
            message(FATAL_ERROR "${entry} is not installed")
        endif()
        execute_process(COMMAND ${validator} ${entry} RESULT_VARIABLE status OUTPUT_VARIABLE out
                        ERROR_VARIABLE out)
        message("${out}")
        # It exits with 0 on hints and warnings alike; only a clean entry passes here.
        if(NOT status EQUAL 0 OR out MATCHES ": (error|warning|hint): ")
            message(FATAL_ERROR "desktop-file-validate does not accept ${entry}")
        endif()
        file(STRINGS ${entry} icon REGEX "^Icon=")
        string(REGEX REPLACE "^Icon=" "" icon "${icon}")
        if(NOT EXISTS ${root}/share/icons/hicolor/scalable/apps/${icon}.svg)
            message(FATAL_ERROR "the entry's icon '${icon}' is not installed")
        endif()
        # What the entry starts is a program the package installs.
        file(STRINGS ${entry} exec REGEX "^Exec=")
        string(REGEX REPLACE "^Exec=([^ ]+).*" "\\1" program "${exec}")
        if(NOT EXISTS ${root}/bin/${program})
            message(FATAL_ERROR "the entry starts '${program}', which is not installed")
        endif()
    endforeach()
else()
    set(metainfo ${root}/share/metainfo/${APPSTREAM_ID}.metainfo.xml)
    if(NOT EXISTS ${metainfo})
        message(FATAL_ERROR "${metainfo} is not installed")
    endif()
    execute_process(COMMAND ${validator} validate --no-net --pedantic ${metainfo}
                    RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "appstreamcli validate does not accept ${metainfo}")
    endif()
    execute_process(COMMAND ${validator} validate-tree --no-net ${OUT} RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "appstreamcli validate-tree does not accept the installed tree")
    endif()
endif()
