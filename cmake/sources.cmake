# The sources every build shares, relative to the repository's root: the
# top-level build, the benchmark and the 16-bit check all read them here.

# The portable core: freestanding C++ with no heap, exceptions or RTTI.
set(HARPFOLD_CORE_SOURCES
  src/driver/names.cpp
  src/driver/name_rule.cpp
  src/driver/input_check.cpp
  src/driver/run_sequence.cpp
  src/driver/exl_input_check.cpp
  src/driver/exl2syx_sequence.cpp
  src/exl/exl_header.cpp
  src/exl/exl_check.cpp
  src/exl/exl_output.cpp
  src/exl/exl_writer.cpp
  src/runtime/console.cpp
  src/runtime/fatal_error.cpp
  src/runtime/files.cpp
  src/runtime/program.cpp
)

# What the hosted platform layers share besides the core.
set(HARPFOLD_LAYER_SOURCES
  src/platform/common/output_buffer.cpp
)

# The platform layers a build may name in HARPFOLD_PLATFORM, one folder
# under src/platform/ each.
set(HARPFOLD_PLATFORMS posix windows dos web)
