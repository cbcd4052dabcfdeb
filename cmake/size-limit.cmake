# harpfold_size_limit(<target> <file> <limit>): once <target> is built, the
# build fails when <file> has more than <limit> bytes (an empty limit
# checks nothing), and says the size otherwise.
function(harpfold_size_limit target file limit)
  if(limit)
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND ${CMAKE_COMMAND} -DFILE=${file} -DLIMIT=${limit} -P ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/check-size.cmake
      VERBATIM)
  endif()
endfunction()
