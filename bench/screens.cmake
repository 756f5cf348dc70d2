# Figures of the calibration screens (touch acceptance, redraw).
if(benchmark_FOUND AND TARGET tesscalib)
  add_executable(screens_bench ${CMAKE_CURRENT_LIST_DIR}/screens_bench.cpp)
  target_link_libraries(screens_bench PRIVATE tesscalib benchmark::benchmark)
endif()
