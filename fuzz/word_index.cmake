tarnel_fuzz_target(fuzz_word_index ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_word_index.cpp halvik_model)
