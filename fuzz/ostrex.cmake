tarnel_fuzz_target(fuzz_ostrex ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_ostrex.cpp ostrex_readers platform)
