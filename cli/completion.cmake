# Writes the completion script mifare-cli prints: cmake -DPROGRAM=… -DOUTPUT=… -P completion.cmake
get_filename_component(folder ${OUTPUT} DIRECTORY)
file(MAKE_DIRECTORY ${folder})
execute_process(COMMAND ${PROGRAM} --bash-completion
    OUTPUT_FILE ${OUTPUT}.part
    RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    file(REMOVE ${OUTPUT}.part)
    message(FATAL_ERROR "${PROGRAM} --bash-completion failed: ${status}")
endif()
file(RENAME ${OUTPUT}.part ${OUTPUT})
