tarnel_fuzz_target(fuzz_vm_image ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_vm_image.cpp kernel)
