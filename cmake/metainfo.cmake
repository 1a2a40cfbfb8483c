# The software centre's metadata from packaging/mifare-rw.metainfo.xml.in.
#
# mifare_write_metainfo(TEMPLATE OUTPUT SCREENSHOTS_URL) fills the template in; with an address
# where docs/screenshots is published, the metadata shows the pages from there.
#
# cmake -DTEMPLATE=… -DOUTPUT=… -DSCREENSHOTS_URL=… -DSCREENSHOTS_DIR=docs/screenshots
#       -DMIFARE_RW_APPSTREAM_ID=… -DPROJECT_VERSION=… -DMIFARE_RW_RELEASE_DATE=…
#       -P metainfo.cmake
# writes it so and has appstreamcli check it offline, and that every picture it names is in
# SCREENSHOTS_DIR; prints "SKIP: " when appstreamcli is not installed.

# The pages shown, in order, the first the one a software centre puts in front: the picture in
# docs/screenshots, its caption, the caption in Chinese, and the picture's size where it is not
# the described window's.
set(mifare_screenshots
    "data|The data page: the four blocks of a sector read, the trailer last|数据读写：读出扇区的四个块，最后是尾块"
    "basic|Finding a card: its type and serial number|基本操作：寻卡后的卡类型和序列号"
    "endurance|The read loop with its counters|其它操作：循环读卡及其计数"
    "value|Value blocks: read, increment, decrement|块值操作：读出、加值、减值"
    "download|Keys loaded into the reader, sector by sector|下载密码：按扇区下载到读写器的密码"
    "cardkey|A sector's keys and access bits rewritten|修改卡密码：扇区的密码和控制位"
    "options|Beep, port, reply timeout and request mode|选项：响声、端口、连接超时和寻卡方式"
    "workbench|The card workbench: a whole card as a map of its blocks, decoded beside it|整卡工具：按块着色的整卡映像和所选块的解读|1332x864")

function(mifare_write_metainfo template output screenshots_url)
    set(MIFARE_RW_APPSTREAM_SCREENSHOTS "")
    if(screenshots_url)
        string(REGEX REPLACE "/+$" "" base "${screenshots_url}")
        set(xml "  <screenshots>\n")
        set(type " type=\"default\"")
        foreach(entry ${mifare_screenshots})
            string(REPLACE "|" ";" fields "${entry}")
            list(GET fields 0 picture)
            list(GET fields 1 caption)
            list(GET fields 2 caption_zh)
            set(width 492)
            set(height 366)
            list(LENGTH fields count)
            if(count GREATER 3)
                list(GET fields 3 size)
                string(REPLACE "x" ";" size "${size}")
                list(GET size 0 width)
                list(GET size 1 height)
            endif()
            string(APPEND xml
                "    <screenshot${type}>\n"
                "      <caption>${caption}</caption>\n"
                "      <caption xml:lang=\"zh_CN\">${caption_zh}</caption>\n"
                "      <image type=\"source\" width=\"${width}\" height=\"${height}\">${base}/${picture}.png</image>\n"
                "    </screenshot>\n")
            set(type "")
        endforeach()
        string(APPEND xml "  </screenshots>\n")
        set(MIFARE_RW_APPSTREAM_SCREENSHOTS "${xml}")
    endif()
    configure_file(${template} ${output} @ONLY)
endfunction()

if(NOT CMAKE_SCRIPT_MODE_FILE)
    return()
endif()

mifare_write_metainfo(${TEMPLATE} ${OUTPUT} "${SCREENSHOTS_URL}")
foreach(entry ${mifare_screenshots})
    string(REPLACE "|" ";" fields "${entry}")
    list(GET fields 0 picture)
    if(NOT EXISTS ${SCREENSHOTS_DIR}/${picture}.png)
        message(FATAL_ERROR "the metadata shows ${picture}.png, which docs/screenshots lacks")
    endif()
endforeach()
find_program(validator appstreamcli)
if(NOT validator)
    message("SKIP: appstreamcli is not installed (Debian: appstream)")
    return()
endif()
execute_process(COMMAND ${validator} validate --no-net --pedantic ${OUTPUT} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "appstreamcli validate does not accept ${OUTPUT}")
endif()
