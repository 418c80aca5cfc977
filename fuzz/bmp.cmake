tarnel_fuzz_target(fuzz_bmp ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_bmp.cpp palisk_bmp)
