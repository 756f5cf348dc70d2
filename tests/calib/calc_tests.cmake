# The calibration arithmetic: corners, linearisation, interpolation, the
# EEPROM image and the mapping check, tested exactly without X or a port.
tess_add_gtest(calc_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/corners_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/interpolation_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/linearisation_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/eeprom_image_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/mapping_check_test.cpp
  LIBS tesscalc
  LABELS calc)
