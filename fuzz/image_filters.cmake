tarnel_fuzz_target(fuzz_image_filters ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_image_filters.cpp kernel)
