# tesscalib: the calibration and test screens (Xlib, the controller port,
# threads): the screen base class, the four-point, linearisation and
# draw-test screens.
find_package(X11 REQUIRED)
add_library(tesscalib STATIC
  ${CMAKE_CURRENT_LIST_DIR}/calmap.cpp
  ${CMAKE_CURRENT_LIST_DIR}/calmap_window.cpp
  ${CMAKE_CURRENT_LIST_DIR}/calmap_event_loop.cpp
  ${CMAKE_CURRENT_LIST_DIR}/calmap_drawing.cpp
  ${CMAKE_CURRENT_LIST_DIR}/calmap_touch.cpp
  ${CMAKE_CURRENT_LIST_DIR}/calmap_timer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/display_loss.cpp
  ${CMAKE_CURRENT_LIST_DIR}/beep.cpp
  ${CMAKE_CURRENT_LIST_DIR}/grid_screen.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cal4p.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cal9p.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cal25p.cpp
  ${CMAKE_CURRENT_LIST_DIR}/linz_update.cpp
  ${CMAKE_CURRENT_LIST_DIR}/draw_test.cpp)
target_include_directories(tesscalib PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(tesscalib PUBLIC tessport tesscalc ${X11_LIBRARIES} Threads::Threads)
