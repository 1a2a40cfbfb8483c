mifare_add_test(tst_link ${CMAKE_CURRENT_LIST_DIR}/tst_link.cpp)
