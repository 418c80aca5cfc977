tarnel_fuzz_target(fuzz_torvane_type42 ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_torvane_type42.cpp
                   kernel)
tarnel_fuzz_target(fuzz_jpx_decode ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_jpx_decode.cpp kernel)
