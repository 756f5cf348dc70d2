# A pen held down on the in-process daemon stand-in (screen tests).
target_sources(tesstestsupport PRIVATE ${CMAKE_CURRENT_LIST_DIR}/held_press.cpp)
