# A screen run against the substitute daemon program, for the calibration
# screens' end-to-end tests.
add_library(tesssimscreenrun STATIC ${CMAKE_CURRENT_LIST_DIR}/sim_screen_run.cpp)
target_link_libraries(tesssimscreenrun PUBLIC tesscalib tesstestsupport GTest::gtest)
