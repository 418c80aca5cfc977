tarnel_fuzz_target(fuzz_dvi ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_dvi.cpp dvi writer)
