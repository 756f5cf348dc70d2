# Figures of the controller port: parser throughput, one request's round trip
# against the in-process daemon stand-in, and the idle receive thread's CPU.
if(TARGET tessport)
  add_executable(port_bench ${CMAKE_CURRENT_LIST_DIR}/port_bench.cpp
                            ${PROJECT_SOURCE_DIR}/tests/support/inproc_daemon.cpp)
  target_include_directories(port_bench PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(port_bench PRIVATE tessport Threads::Threads)
endif()
