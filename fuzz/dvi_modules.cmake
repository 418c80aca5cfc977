tarnel_fuzz_target(fuzz_dvi_modules ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_dvi_modules.cpp dvi_modules)
