tarnel_fuzz_target(fuzz_images ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_images.cpp graphics)
# The same inputs drawn on the writer, as PDF and as SVG (PNG side files).
foreach(mode pdf svg)
  tarnel_fuzz_target(fuzz_images_${mode} ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_images.cpp writer)
  target_compile_definitions(fuzz_images_${mode} PRIVATE FUZZ_WRITER_OUTPUT="out.${mode}")
endforeach()
