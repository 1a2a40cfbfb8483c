# The rules every target of the project builds with, and the layers they stand in.

# Warnings, set once.
add_library(mifare_options INTERFACE)
target_compile_features(mifare_options INTERFACE cxx_std_20)
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    target_compile_options(mifare_options INTERFACE -Wall -Wextra -Wpedantic)
endif()

# Qt code besides: no text is made from bytes, or bytes from text, without saying how.
add_library(mifare_qt_options INTERFACE)
target_link_libraries(mifare_qt_options INTERFACE mifare_options)
target_compile_definitions(mifare_qt_options INTERFACE
    QT_NO_CAST_FROM_ASCII
    QT_NO_CAST_TO_ASCII
    QT_NO_CAST_FROM_BYTEARRAY
    QT_NO_URL_CAST_FROM_STRING
    QT_NO_NARROWING_CONVERSIONS_IN_CONNECT
    QT_NO_FOREACH)

# mifare_layer(TARGET FOLDER...) gives the target an include root that holds its own folders
# and nothing else. Code includes headers by folder ("link/readerlink.h"), and a target sees
# the roots of the targets it links, so a header of a layer above, which it does not link,
# is simply not there: an include that runs upward fails to build.
function(mifare_layer target)
    set(root ${PROJECT_BINARY_DIR}/layers/${target})
    file(MAKE_DIRECTORY ${root})
    foreach(folder ${ARGN})
        if(NOT IS_SYMLINK ${root}/${folder})
            file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${root}/${folder} SYMBOLIC)
        endif()
    endforeach()
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY")
        target_include_directories(${target} INTERFACE ${root})
    else()
        target_include_directories(${target} PUBLIC ${root})
    endif()
endfunction()
