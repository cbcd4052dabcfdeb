# Fails the build when the .COM image has grown past its limit.
file(SIZE ${FILE} size)
if(size GREATER LIMIT)
  message(FATAL_ERROR "${FILE} is ${size} bytes, more than the limit of ${LIMIT}")
endif()
message(STATUS "HARPFOLD.COM: ${size} bytes")
