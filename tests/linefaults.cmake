mifare_add_test(tst_linefaults ${CMAKE_CURRENT_LIST_DIR}/tst_linefaults.cpp)
