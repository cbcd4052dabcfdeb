# harpfold_dos_helper(IMAGE SOURCE): assembles a test helper (16-bit code
# in GNU as, one section at 100h) into the .COM image IMAGE.
function(harpfold_dos_helper image source)
  get_filename_component(dir ${image} DIRECTORY)
  get_filename_component(stem ${source} NAME_WE)
  add_custom_command(OUTPUT ${image}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
    COMMAND ${CMAKE_CXX_COMPILER} -m32 -c ${source} -o ${dir}/${stem}.o
    COMMAND ${CMAKE_LINKER} -m elf_i386 -T ${HARPFOLD_DOS_HELPER_LD} ${dir}/${stem}.o -o ${dir}/${stem}.elf
    COMMAND ${CMAKE_OBJCOPY} -O binary ${dir}/${stem}.elf ${image}
    DEPENDS ${source} ${HARPFOLD_DOS_HELPER_LD}
    VERBATIM)
endfunction()
set(HARPFOLD_DOS_HELPER_LD ${CMAKE_CURRENT_LIST_DIR}/helper.ld)
