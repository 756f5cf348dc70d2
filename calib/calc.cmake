# tesscalc: the calibration arithmetic and EEPROM image packing, pure code
# with no X and no port so that it can be tested exactly.
add_library(tesscalc STATIC
  ${CMAKE_CURRENT_LIST_DIR}/corners.cpp
  ${CMAKE_CURRENT_LIST_DIR}/linearisation.cpp
  ${CMAKE_CURRENT_LIST_DIR}/interpolation.cpp
  ${CMAKE_CURRENT_LIST_DIR}/eeprom_image.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mapping_check.cpp)
target_include_directories(tesscalc PUBLIC ${PROJECT_SOURCE_DIR})
