tarnel_fuzz_target(fuzz_shadings ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_shadings.cpp graphics)
