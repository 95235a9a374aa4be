# bench_render: full map passes over the Neubrandenburg map, compiled
# in-process by the map compiler's library from data/osm.
add_executable(bench_render ${CMAKE_CURRENT_SOURCE_DIR}/bench_render.cpp)
target_link_libraries(bench_render PRIVATE display mapdata core platform_base mapbuildlib mapwriter
                      benchmark::benchmark)
target_compile_definitions(bench_render PRIVATE
  QM_DATA_DIR="${QM_DATA_DIR}" QM_SHARE_DIR="${QM_SHARE_DIR}"
  QM_BINARY_DIR="${CMAKE_BINARY_DIR}" QM_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
if(TARGET icons)
  add_dependencies(bench_render icons)
endif()
