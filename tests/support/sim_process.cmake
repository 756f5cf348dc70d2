# The launcher of the substitute daemon (tessiva-sim) for end-to-end tests.
target_sources(tesstestsupport PRIVATE ${CMAKE_CURRENT_LIST_DIR}/sim_process.cpp)
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/sim_process.cpp PROPERTIES
  COMPILE_DEFINITIONS "TESS_SIM_PROGRAM=\"$<TARGET_FILE:tessiva-sim>\"")
add_dependencies(tesstestsupport tessiva-sim)
