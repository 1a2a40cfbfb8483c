mifare_add_test(tst_cardpages ${CMAKE_CURRENT_LIST_DIR}/tst_cardpages.cpp)
