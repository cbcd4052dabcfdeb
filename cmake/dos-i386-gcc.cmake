# Cross build for 16-bit real-mode DOS with the host's g++ (Debian's
# g++-multilib). The compiler emits 32-bit instructions with operand-size
# prefixes under .code16gcc, so the program needs a 386 or later.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR i386)

set(CMAKE_CXX_COMPILER g++)
# There is no C library to link a test program against.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

# Arguments pass in registers (-mregparm=3) throughout: every function of
# the image is built with the same convention, and pushing each argument in
# code whose every instruction carries a size prefix costs much room.
set(HARPFOLD_DOS_FLAGS
    "-m16 -march=i386 -mregparm=3 -ffreestanding -fno-exceptions -fno-rtti -fno-pic -fno-asynchronous-unwind-tables \
-fno-unwind-tables -fomit-frame-pointer -fno-threadsafe-statics -fno-stack-protector -ffunction-sections -fdata-sections -nostdlib")
set(CMAKE_CXX_FLAGS_INIT "${HARPFOLD_DOS_FLAGS}")
# Size matters more than speed in a 64 KiB segment, whatever the build type.
set(CMAKE_CXX_FLAGS_RELEASE_INIT "-Os -DNDEBUG")
set(CMAKE_CXX_FLAGS_MINSIZEREL_INIT "-Os -DNDEBUG")
set(CMAKE_CXX_FLAGS_DEBUG_INIT "-Os")
set(CMAKE_CXX_FLAGS_RELWITHDEBINFO_INIT "-Os -DNDEBUG")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m16 -nostdlib -static -no-pie")

set(CMAKE_OBJCOPY objcopy CACHE FILEPATH "objcopy that turns the linked ELF into a .COM image")
