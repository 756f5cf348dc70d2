# X helpers of the screen tests: window look-up, pixel read-back, XTest keys.
find_package(X11 REQUIRED)
target_sources(tesstestsupport PRIVATE ${CMAKE_CURRENT_LIST_DIR}/x_probe.cpp)
target_link_libraries(tesstestsupport PUBLIC ${X11_LIBRARIES} ${X11_XTest_LIB})
