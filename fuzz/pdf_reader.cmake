tarnel_fuzz_target(fuzz_pdf_reader ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_pdf_reader.cpp kernel)
