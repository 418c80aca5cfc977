tarnel_fuzz_target(fuzz_shadings ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_shadings.cpp graphics)
# The same inputs drawn on the PDF writer, which writes the shadings it takes.
tarnel_fuzz_target(fuzz_shadings_pdf ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_shadings.cpp writer)
target_compile_definitions(fuzz_shadings_pdf PRIVATE FUZZ_WRITER_OUTPUT="out.pdf")
