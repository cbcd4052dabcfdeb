# The .COM link recipe: an ELF image at 100h, linked by com.ld, then
# stripped to the raw bytes DOS loads.
#
#   harpfold_add_com(<target> COM <file> [PROGRAM <entry>] [MAP <file>] [LIMIT <bytes>])
#
# links <target> from the DOS layer's targets (src/platform/dos) over the
# core and writes <file>; PROGRAM names the core's entry the program
# starts (runHarpfold unless told). With LIMIT the build fails when the
# image is larger.

include(${CMAKE_CURRENT_LIST_DIR}/size-limit.cmake)

function(harpfold_add_com target)
  cmake_parse_arguments(PARSE_ARGV 1 com "" "COM;PROGRAM;MAP;LIMIT" "")
  # The layer's folder, wherever the recipe is called from (the benchmark too).
  get_filename_component(dir ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../src/platform/dos ABSOLUTE)
  # The entry is built for each program, which it names.
  add_executable(${target} $<TARGET_OBJECTS:harpfold_dos_program> ${dir}/main.cpp)
  target_link_libraries(${target} PRIVATE harpfold_dos_layer harpfold_platform_freestanding harpfold_core
                                          harpfold_freestanding_flags)
  target_compile_options(${target} PRIVATE ${HARPFOLD_WARNINGS})
  if(com_PROGRAM)
    target_compile_definitions(${target} PRIVATE HARPFOLD_PROGRAM=${com_PROGRAM})
  endif()
  set_target_properties(${target} PROPERTIES SUFFIX ".elf" LINK_DEPENDS ${dir}/com.ld)
  target_link_options(${target} PRIVATE -T ${dir}/com.ld -Wl,--gc-sections -Wl,--orphan-handling=error
                      -Wl,--no-warn-rwx-segments -Wl,--build-id=none)
  if(com_MAP)
    target_link_options(${target} PRIVATE -Wl,-Map=${com_MAP})
  endif()
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_OBJCOPY} -O binary $<TARGET_FILE:${target}> ${com_COM}
    BYPRODUCTS ${com_COM}
    VERBATIM)
  harpfold_size_limit(${target} ${com_COM} "${com_LIMIT}")
endfunction()
