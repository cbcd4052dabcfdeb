# Fails the build when the .COM image has grown past its limit.
file(SIZE ${FILE} size)
if(size GREATER LIMIT)
  message(FATAL_ERROR "${FILE} is ${size} bytes, more than the limit of ${LIMIT}")
endif()
get_filename_component(name ${FILE} NAME)
message(STATUS "${name}: ${size} bytes")
