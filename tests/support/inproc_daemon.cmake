# The in-process daemon stand-in (port tests, screens tests).
target_sources(tesstestsupport PRIVATE ${CMAKE_CURRENT_LIST_DIR}/inproc_daemon.cpp)
target_link_libraries(tesstestsupport PUBLIC tessport tesssim)
