# bench_mapdata: opening the Neubrandenburg map and walking all of it; the map
# is compiled in-process by the map compiler's library from data/osm.
add_executable(bench_mapdata ${CMAKE_CURRENT_SOURCE_DIR}/bench_mapdata.cpp)
target_link_libraries(bench_mapdata PRIVATE mapdata core platform_base mapbuildlib mapwriter
                      benchmark::benchmark benchmark::benchmark_main)
target_compile_definitions(bench_mapdata PRIVATE
  QM_DATA_DIR="${QM_DATA_DIR}" QM_SHARE_DIR="${QM_SHARE_DIR}"
  QM_BINARY_DIR="${CMAKE_BINARY_DIR}" QM_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
