tarnel_fuzz_target(fuzz_postscript ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_postscript.cpp graphics)
