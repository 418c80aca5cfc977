tarnel_fuzz_target(fuzz_word_list ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_word_list.cpp editor_window)
