mifare_add_test(tst_keys ${CMAKE_CURRENT_LIST_DIR}/tst_keys.cpp)
