tarnel_fuzz_target(fuzz_images ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_images.cpp graphics)
