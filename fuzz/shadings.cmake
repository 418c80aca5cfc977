tarnel_fuzz_target(fuzz_shadings ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_shadings.cpp graphics)
# The same inputs drawn on the writer, which writes the shadings it takes: as PDF shadings, or
# as SVG gradients.
foreach(mode pdf svg)
  tarnel_fuzz_target(fuzz_shadings_${mode} ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_shadings.cpp writer)
  target_compile_definitions(fuzz_shadings_${mode} PRIVATE FUZZ_WRITER_OUTPUT="out.${mode}")
endforeach()
