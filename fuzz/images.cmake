tarnel_fuzz_target(fuzz_images ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_images.cpp graphics)
# The same inputs drawn on the PDF writer.
tarnel_fuzz_target(fuzz_images_pdf ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_images.cpp writer)
target_compile_definitions(fuzz_images_pdf PRIVATE FUZZ_WRITER_OUTPUT="out.pdf")
