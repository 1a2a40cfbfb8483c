# The simulated reader's tests; included from tests/CMakeLists.txt.
find_package(Qt6 REQUIRED COMPONENTS Test)

add_executable(tst_simcard ${CMAKE_CURRENT_LIST_DIR}/tst_simcard.cpp)
set_target_properties(tst_simcard PROPERTIES AUTOMOC ON)
target_link_libraries(tst_simcard PRIVATE Qt6::Test mifare_sim)
target_compile_options(tst_simcard PRIVATE -Wall -Wextra -Wpedantic)
target_compile_definitions(tst_simcard PRIVATE SIM_PATH="$<TARGET_FILE:mifare-reader-sim>")
add_dependencies(tst_simcard mifare-reader-sim)

add_test(NAME tst_simcard COMMAND tst_simcard)
set_tests_properties(tst_simcard PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
