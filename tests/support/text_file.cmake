# Whole-file reads of what the tests and their child processes wrote.
target_sources(tesstestsupport PRIVATE ${CMAKE_CURRENT_LIST_DIR}/text_file.cpp)
