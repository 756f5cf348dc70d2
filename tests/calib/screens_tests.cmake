# The calibration screens: touch acceptance and the beep without X; the
# window, picture and event loop against Xvfb; whole runs against the
# in-process daemon stand-in.
tess_add_gtest(screens_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/screens_touch_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/screens_beep_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/screens_window_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/screens_run_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/screens_port_test.cpp
  LIBS tessscreenrun tesscalib
  LABELS screens x11)

# Runs against the substitute daemon program: what a completed calibration
# stores, for every screen and panel, and a run whose daemon dies.
tess_add_gtest(screens_sim_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/stored_image_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/screens_sim_test.cpp
  LIBS tessscreenrun tesscalib
  LABELS screens x11)

# A run whose X server goes away under it.
tess_add_gtest(screens_xserver_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/screens_xserver_test.cpp
  LIBS tessscreenrun tesscalib
  LABELS screens x11)
