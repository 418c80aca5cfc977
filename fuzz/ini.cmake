tarnel_fuzz_target(fuzz_ini ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_ini.cpp tansyl_objects platform)
