tarnel_fuzz_target(fuzz_tex_fonts ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_tex_fonts.cpp fonts)
