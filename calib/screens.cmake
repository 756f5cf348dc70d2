# tesscalib: the calibration and test screens (Xlib, the controller port,
# threads). The linearisation and draw-test sources join the list below.
find_package(X11 REQUIRED)
add_library(tesscalib STATIC
  ${CMAKE_CURRENT_LIST_DIR}/calmap.cpp
  ${CMAKE_CURRENT_LIST_DIR}/calwindow.cpp
  ${CMAKE_CURRENT_LIST_DIR}/display_loss.cpp
  ${CMAKE_CURRENT_LIST_DIR}/eventloop.cpp
  ${CMAKE_CURRENT_LIST_DIR}/drawing.cpp
  ${CMAKE_CURRENT_LIST_DIR}/touch.cpp
  ${CMAKE_CURRENT_LIST_DIR}/timer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/beep.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cal4p.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cal9p.cpp ${CMAKE_CURRENT_LIST_DIR}/cal25p.cpp ${CMAKE_CURRENT_LIST_DIR}/grid_screen.cpp ${CMAKE_CURRENT_LIST_DIR}/linz_screen.cpp ${CMAKE_CURRENT_LIST_DIR}/draw.cpp)
target_include_directories(tesscalib PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(tesscalib PUBLIC tessport tesscalc ${X11_LIBRARIES} Threads::Threads)
