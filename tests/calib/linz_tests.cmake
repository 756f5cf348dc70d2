# The linearisation screens and the draw test, run on Xvfb against the
# in-process daemon stand-in.
find_package(X11 REQUIRED)

tess_add_gtest(linz_screen_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/linz_screen_test.cpp
  LIBS tessscreenrun tesscalib ${X11_LIBRARIES}
  LABELS calib x11)

tess_add_gtest(draw_screen_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/draw_screen_test.cpp
  LIBS tessscreenrun tesscalib ${X11_LIBRARIES}
  LABELS calib x11)
