# Optional instrumented builds: every target of the project, the test programs and the two
# programs they start (the window and the simulated reader) alike, so that a report from a
# child process is caught as well as one from the test itself.

option(MIFARE_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(MIFARE_FUZZ "Build the libFuzzer targets in fuzz/ (needs clang)" OFF)
option(MIFARE_COVERAGE "Instrument for source-based coverage (clang)" OFF)

if(MIFARE_SANITIZE OR MIFARE_FUZZ)
    set(mifare_sanitizers -fsanitize=address,undefined -fno-sanitize-recover=all
        -fno-omit-frame-pointer)
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        # GCC 12's vptr check reports a null `this` in pointer-to-member calls through a
        # base class where there is none; clang's check has no such fault.
        list(APPEND mifare_sanitizers -fno-sanitize=vptr)
    endif()
    add_compile_options(${mifare_sanitizers})
    add_link_options(${mifare_sanitizers})
    # Indexing a standard container out of its range aborts, also where the bytes beyond
    # still belong to the same object and AddressSanitizer alone would not see it.
    add_compile_definitions(_GLIBCXX_ASSERTIONS)
    if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        # Poisoned padding between the fields of our own classes, so that a write one byte
        # past a member array (ReaderLink::FFrame) is a report and not a silent change of the
        # member behind it. The libraries' classes keep the layout they were built with.
        add_compile_options(-fsanitize-address-field-padding=1
            -fsanitize-ignorelist=${PROJECT_SOURCE_DIR}/tests/sanitizers/field-padding.txt)
    endif()
endif()

if(MIFARE_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        message(FATAL_ERROR "MIFARE_FUZZ needs clang (libFuzzer): configure with "
                            "-DCMAKE_CXX_COMPILER=clang++")
    endif()
    # Coverage feedback for the code under test; only the fuzz targets link the fuzzer's main.
    add_compile_options(-fsanitize=fuzzer-no-link)
endif()

if(MIFARE_COVERAGE)
    add_compile_options(-fprofile-instr-generate -fcoverage-mapping)
    add_link_options(-fprofile-instr-generate -fcoverage-mapping)
endif()
