mifare_add_test(tst_cardops ${CMAKE_CURRENT_LIST_DIR}/tst_cardops.cpp)
