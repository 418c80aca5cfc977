tarnel_fuzz_target(fuzz_fontrel ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_fontrel.cpp fontrel_objects)
