# The sources every build shares, relative to the repository's root: the
# top-level build, the benchmark and the 16-bit check all read them here.

# The portable core: freestanding C++ with no heap, exceptions or RTTI.
set(HARPFOLD_CORE_SOURCES
  src/core/driver/names.cpp
  src/helpers/ascii.cpp
  src/helpers/name_rule.cpp
  src/core/driver/input_check.cpp
  src/core/driver/run_sequence.cpp
  src/core/driver/exl_input_check.cpp
  src/core/driver/exl2syx_sequence.cpp
  src/core/exl/exl_header.cpp
  src/core/exl/exl_check.cpp
  src/core/exl/exl_output.cpp
  src/core/exl/exl_writer.cpp
  src/core/runtime/console.cpp
  src/core/runtime/fatal_error.cpp
  src/core/runtime/files.cpp
  src/core/runtime/program.cpp
)

# What the hosted platform layers share besides the core.
set(HARPFOLD_LAYER_SOURCES
  src/platform/hosted/output_buffer.cpp
)

# The platform layers a build may name in HARPFOLD_PLATFORM, one folder
# under src/platform/ each.
set(HARPFOLD_PLATFORMS posix windows dos web)
