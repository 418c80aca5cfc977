# The PDF writer on PostScript text, seeded with pages of line art, clips and text.
tarnel_fuzz_target(fuzz_pdfwrite ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_pdfwrite.cpp writer)
