# Fails the build when a program has grown past its limit (size-limit.cmake).
file(SIZE ${FILE} size)
if(size GREATER LIMIT)
  message(FATAL_ERROR "${FILE} is ${size} bytes, more than the limit of ${LIMIT}")
endif()
get_filename_component(name ${FILE} NAME)
message(STATUS "${name}: ${size} bytes")
