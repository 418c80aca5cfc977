tarnel_fuzz_target(fuzz_lsr ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_lsr.cpp tansyl_objects platform)
