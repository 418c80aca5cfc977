tarnel_fuzz_target(fuzz_image_cache ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_image_cache.cpp graphics)
