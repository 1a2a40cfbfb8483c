# The hardening Debian builds its own packages with (dpkg-buildflags, with bindnow as well):
# fortified library calls, stack protection, format strings checked, read-only relocations
# bound at start and position-independent programs. The package is built this way, and so is
# every other build but the instrumented ones, whose runtime does the same work its own way.

option(MIFARE_HARDENING "Build with the distribution's hardening flags" ON)

if(MIFARE_HARDENING AND NOT (MIFARE_SANITIZE OR MIFARE_FUZZ OR MIFARE_COVERAGE)
   AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang" AND NOT WIN32)
    # Fortifying needs the optimiser; unoptimised it only warns. A toolchain that fortifies
    # on its own, at another level, would warn of the redefinition.
    set(mifare_optimised $<CONFIG:Release,RelWithDebInfo,MinSizeRel>)
    add_compile_options($<${mifare_optimised}:-U_FORTIFY_SOURCE>
                        $<${mifare_optimised}:-D_FORTIFY_SOURCE=2>
                        -fstack-protector-strong
                        -Wformat
                        -Werror=format-security)
    add_link_options(LINKER:-z,relro LINKER:-z,now)
    include(CheckPIESupported)
    check_pie_supported(LANGUAGES CXX)
    set(CMAKE_POSITION_INDEPENDENT_CODE ON)
endif()
