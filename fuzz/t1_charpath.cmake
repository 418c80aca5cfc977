tarnel_fuzz_target(fuzz_t1_charpath ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_t1_charpath.cpp fonts)
