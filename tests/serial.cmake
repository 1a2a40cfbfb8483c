# The serial layer against a pseudo-terminal, so POSIX only.
if(UNIX)
    if(TARGET mifare_link)
        add_executable(tst_serial ${CMAKE_CURRENT_LIST_DIR}/tst_serial.cpp)
        target_link_libraries(tst_serial PRIVATE mifare_link)
    else()
        # Built from its own sources so that the test does not wait for the rest of the
        # program to compile. serialport.h is listed for moc: it declares the signal.
        add_executable(tst_serial
            ${CMAKE_CURRENT_LIST_DIR}/tst_serial.cpp
            ${PROJECT_SOURCE_DIR}/link/serialport.h
            ${PROJECT_SOURCE_DIR}/link/qtserialport.h
            ${PROJECT_SOURCE_DIR}/link/qtserialport.cpp
            ${PROJECT_SOURCE_DIR}/link/chunkcutter.cpp
            ${PROJECT_SOURCE_DIR}/link/linktrace.cpp)
    endif()
    target_include_directories(tst_serial PRIVATE ${PROJECT_SOURCE_DIR})
    target_link_libraries(tst_serial PRIVATE Qt6::Core Qt6::SerialPort Qt6::Test)
    set_target_properties(tst_serial PROPERTIES AUTOMOC ON)
    add_test(NAME tst_serial COMMAND tst_serial)
    set_tests_properties(tst_serial PROPERTIES
        ENVIRONMENT QT_QPA_PLATFORM=offscreen
        TIMEOUT 120)
endif()
