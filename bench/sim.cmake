# Round trips through the substitute daemon; prints its figures when run.
if(TARGET tessiva-sim AND TARGET tessport)
  add_executable(sim_bench ${CMAKE_CURRENT_LIST_DIR}/sim_bench.cpp)
  target_include_directories(sim_bench PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(sim_bench PRIVATE tessport Threads::Threads)
  target_compile_definitions(sim_bench PRIVATE TESS_SIM_PROGRAM="$<TARGET_FILE:tessiva-sim>")
  add_dependencies(sim_bench tessiva-sim)
endif()
