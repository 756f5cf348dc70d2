# A port that logs its writes and lets a test act right after one (port and
# screen tests of a tool-to-daemon ring that fills).
target_sources(tesstestsupport PRIVATE ${CMAKE_CURRENT_LIST_DIR}/write_log_port.cpp)
