tarnel_fuzz_target(fuzz_lexer ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_lexer.cpp editor)
