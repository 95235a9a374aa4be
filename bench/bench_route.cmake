# bench_route: route search per effort, the exact search, maneuver analysis
# and the exports on the Neubrandenburg map compiled in-process.
add_executable(bench_route ${CMAKE_CURRENT_SOURCE_DIR}/bench_route.cpp)
target_link_libraries(bench_route PRIVATE guidance routing display mapdata core platform_base mapbuildlib mapwriter
                      benchmark::benchmark benchmark::benchmark_main)
target_compile_definitions(bench_route PRIVATE
  QM_DATA_DIR="${QM_DATA_DIR}" QM_SHARE_DIR="${QM_SHARE_DIR}"
  QM_BINARY_DIR="${CMAKE_BINARY_DIR}" QM_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
