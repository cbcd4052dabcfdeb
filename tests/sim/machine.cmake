# The simulated DOS machine with the DOS layer on it: the tests on it, the
# fuzz targets and the benchmark's request counts all link this one library.
add_library(harpfold_sim STATIC ${CMAKE_CURRENT_LIST_DIR}/dos_machine.cpp)
target_include_directories(harpfold_sim PUBLIC ${CMAKE_CURRENT_LIST_DIR} ${PROJECT_SOURCE_DIR}/tests/shared)
target_link_libraries(harpfold_sim PUBLIC harpfold_dos_layer harpfold_core)
# GCC 12 warns falsely about std::string concatenation under optimisation.
target_compile_options(harpfold_sim PRIVATE ${HARPFOLD_WARNINGS} $<$<CXX_COMPILER_ID:GNU>:-Wno-restrict>)
