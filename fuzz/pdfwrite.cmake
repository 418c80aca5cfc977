# The writer on PostScript text, seeded with pages of line art, clips, text and SVG marks and
# frames: PDF documents and SVG pages.
tarnel_fuzz_target(fuzz_pdfwrite ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_pdfwrite.cpp writer)
target_compile_definitions(fuzz_pdfwrite PRIVATE FUZZ_WRITER_OUTPUT="out.pdf")
tarnel_fuzz_target(fuzz_pdfwrite_svg ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_pdfwrite.cpp writer)
target_compile_definitions(fuzz_pdfwrite_svg PRIVATE FUZZ_WRITER_OUTPUT="out.svg")
