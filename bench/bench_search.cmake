# bench_search: one keystroke of Find Address and one free-text lookup on the
# Neubrandenburg map (compiled in-process from data/osm), with 1 and 10 maps.
add_executable(bench_search ${CMAKE_CURRENT_SOURCE_DIR}/bench_search.cpp)
target_link_libraries(bench_search PRIVATE search mapdata core platform_base mapbuildlib mapwriter
                      benchmark::benchmark benchmark::benchmark_main)
target_compile_definitions(bench_search PRIVATE
  QM_DATA_DIR="${QM_DATA_DIR}" QM_SHARE_DIR="${QM_SHARE_DIR}"
  QM_BINARY_DIR="${CMAKE_BINARY_DIR}" QM_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
