# Cross build for WebAssembly with Debian's clang-14 and the headers of
# wasi-libc and libc++-14-dev-wasm32. Nothing of the WASI system interface
# is linked: the module imports only its own layer's functions.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR wasm32)

set(CMAKE_CXX_COMPILER clang++-14)
set(CMAKE_CXX_COMPILER_TARGET wasm32-wasi)
set(CMAKE_AR llvm-ar-14 CACHE FILEPATH "Archiver that indexes WebAssembly objects")
set(CMAKE_RANLIB llvm-ranlib-14 CACHE FILEPATH "Indexer for the archiver")
set(HARPFOLD_WASM_LD wasm-ld-14 CACHE FILEPATH "The WebAssembly linker")
# There is no C library to link a test program against.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

set(CMAKE_CXX_FLAGS_INIT "-mbulk-memory -ffreestanding -nostdlib -ffunction-sections -fdata-sections")
# -Os: the module came out 476 bytes smaller than with -Oz. The cache
# entries are set whole, since clang's own defaults would be appended to
# flags given as *_INIT.
set(CMAKE_CXX_FLAGS_RELEASE "-Os -DNDEBUG" CACHE STRING "Flags of a Release build")
set(CMAKE_CXX_FLAGS_MINSIZEREL "-Os -DNDEBUG" CACHE STRING "Flags of a MinSizeRel build")
# The compiler driver would add the WASI start files; the linker is called itself.
set(CMAKE_CXX_LINK_EXECUTABLE "${HARPFOLD_WASM_LD} <LINK_FLAGS> <OBJECTS> -o <TARGET> <LINK_LIBRARIES>")
