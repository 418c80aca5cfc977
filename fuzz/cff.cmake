tarnel_fuzz_target(fuzz_cff ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_cff.cpp fontformats)
