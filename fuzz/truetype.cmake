tarnel_fuzz_target(fuzz_truetype ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_truetype.cpp fonts)
