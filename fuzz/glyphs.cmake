tarnel_fuzz_target(fuzz_glyphs ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_glyphs.cpp graphics)
