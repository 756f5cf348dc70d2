# The simulator's EEPROM image file, seeded and read back by the tests.
target_sources(tesstestsupport PRIVATE ${CMAKE_CURRENT_LIST_DIR}/eeprom_image_file.cpp)
