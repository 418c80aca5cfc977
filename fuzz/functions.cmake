tarnel_fuzz_target(fuzz_functions ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_functions.cpp graphics)
