# How every DOS source is compiled: 16-bit real-mode code for a 386 or
# later, freestanding, nothing the .COM image cannot hold. The toolchain
# and the core's 16-bit check both read it here.
# Arguments pass in registers (-mregparm=3) in every function of the image:
# pushing each one, in code whose every instruction carries a size prefix,
# costs much room.
set(HARPFOLD_DOS_FLAGS
    "-m16 -march=i386 -mregparm=3 -ffreestanding -fno-pic -fno-asynchronous-unwind-tables \
-fno-unwind-tables -fomit-frame-pointer -fno-threadsafe-statics -fno-stack-protector -ffunction-sections -fdata-sections -nostdlib")
# Size matters more than speed in a 64 KiB segment, whatever the build type.
set(HARPFOLD_DOS_OPTIMIZATION "-Os")
