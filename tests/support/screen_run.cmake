# A screen run on Xvfb against the daemon side a test passes in (the
# in-process stand-in or the substitute daemon program), for every test that
# runs a calibration screen whole.
add_library(tessscreenrun STATIC ${CMAKE_CURRENT_LIST_DIR}/screen_run.cpp)
target_link_libraries(tessscreenrun PUBLIC tesscalib tesstestsupport)
