# harpfold_target_like(<new> <target> [SOURCE <old> <by>]... [LINK <old> <by>]... [OPTIONS <option>...])
#
# Builds <new> as <target> is built: the same kind (executable or static
# library), sources, include folders, compile definitions and options, link
# options and libraries, so that a variant (the benchmark's byte-at-a-time
# writer, the fuzzers' instrumented copies) cannot drift from what the
# program links. SOURCE puts <by> in place of the source <old> (a path
# relative to <target>'s folder), LINK the library <by> in place of <old>;
# OPTIONS are compiled in besides. A LINK library <target> does not link
# itself is an error: the variant would link the original through another.

# harpfold_absolute_sources(<variable> <target>): <target>'s sources as
# absolute paths.
function(harpfold_absolute_sources variable target)
  get_target_property(dir ${target} SOURCE_DIR)
  get_target_property(sources ${target} SOURCES)
  set(absolute)
  foreach(source IN LISTS sources)
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${dir})
    list(APPEND absolute ${source})
  endforeach()
  set(${variable} ${absolute} PARENT_SCOPE)
endfunction()

function(harpfold_target_like new target)
  cmake_parse_arguments(PARSE_ARGV 2 like "" "" "SOURCE;LINK;OPTIONS")
  get_target_property(type ${target} TYPE)
  get_target_property(dir ${target} SOURCE_DIR)
  harpfold_absolute_sources(absolute ${target})
  while(like_SOURCE)
    list(POP_FRONT like_SOURCE old by)
    cmake_path(ABSOLUTE_PATH old BASE_DIRECTORY ${dir})
    list(FIND absolute ${old} at)
    if(at EQUAL -1)
      message(FATAL_ERROR "${target} has no source ${old} for ${new} to replace")
    endif()
    list(REMOVE_AT absolute ${at})
    list(INSERT absolute ${at} ${by})
  endwhile()

  if(type STREQUAL "EXECUTABLE")
    add_executable(${new} ${absolute})
  elseif(type STREQUAL "STATIC_LIBRARY")
    add_library(${new} STATIC ${absolute})
  else()
    message(FATAL_ERROR "harpfold_target_like: ${target} is a ${type}")
  endif()
  get_target_property(direct ${target} LINK_LIBRARIES)
  set(links ${like_LINK})
  while(links)
    list(POP_FRONT links old by)
    if(NOT old IN_LIST direct)
      message(FATAL_ERROR "${target} does not link ${old} itself, for ${new} to link ${by} in its place")
    endif()
  endwhile()

  foreach(property INCLUDE_DIRECTORIES INTERFACE_INCLUDE_DIRECTORIES COMPILE_DEFINITIONS COMPILE_OPTIONS
                   LINK_OPTIONS LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
    get_target_property(value ${target} ${property})
    if(NOT value)
      continue()
    endif()
    if(property MATCHES "LINK_LIBRARIES$")
      set(links ${like_LINK})
      while(links)
        list(POP_FRONT links old by)
        list(TRANSFORM value REPLACE "^${old}$" ${by})
        list(TRANSFORM value REPLACE "^\\$<LINK_ONLY:${old}>$" "$<LINK_ONLY:${by}>")
      endwhile()
    endif()
    set_property(TARGET ${new} PROPERTY ${property} ${value})
  endforeach()
  target_compile_options(${new} PRIVATE ${like_OPTIONS})
endfunction()
