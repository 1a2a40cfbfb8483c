mifare_add_test(tst_endurance ${CMAKE_CURRENT_LIST_DIR}/tst_endurance.cpp)
