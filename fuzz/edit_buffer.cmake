tarnel_fuzz_target(fuzz_edit_buffer ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_edit_buffer.cpp editor)
