# The PostScript text targets, unrestricted and restricted, and their dictionary of every
# name the interpreter defines, written by postscript_names at build time into dict/.
foreach(restricted 0 1)
  set(name fuzz_postscript)
  if(restricted)
    set(name fuzz_postscript_restricted)
  endif()
  tarnel_fuzz_target(${name} ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_postscript.cpp graphics dvi)
  target_compile_definitions(${name} PRIVATE FUZZ_RESTRICTED=${restricted})
endforeach()

add_executable(postscript_names ${CMAKE_CURRENT_SOURCE_DIR}/postscript_names.cpp)
target_link_libraries(postscript_names PRIVATE graphics)
set(postscript_dicts ${CMAKE_BINARY_DIR}/dict/fuzz_postscript.dict
                     ${CMAKE_BINARY_DIR}/dict/fuzz_postscript_restricted.dict)
add_custom_command(OUTPUT ${postscript_dicts}
                   COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/dict
                   COMMAND postscript_names ${postscript_dicts}
                   DEPENDS postscript_names)
add_custom_target(postscript_dicts DEPENDS ${postscript_dicts})
add_dependencies(fuzz_all postscript_dicts)
