# Figures of the linearisation screens and the draw test: one redraw of the
# 25-point screen and one draw-test report, both on the receive thread in use.
if(benchmark_FOUND AND TARGET tesscalib)
  add_executable(linz_draw_bench ${CMAKE_CURRENT_LIST_DIR}/linz_draw_bench.cpp)
  target_link_libraries(linz_draw_bench PRIVATE tesscalib benchmark::benchmark)
endif()
