# bench_route_routino: the side-by-side with Routino (planetsplitter and
# routino-router from the Debian package) on the same extracts and pairs.
add_executable(bench_route_routino ${CMAKE_CURRENT_SOURCE_DIR}/bench_route_routino.cpp)
target_link_libraries(bench_route_routino PRIVATE routing display mapdata core platform_base mapbuildlib mapwriter)
target_compile_definitions(bench_route_routino PRIVATE
  QM_DATA_DIR="${QM_DATA_DIR}" QM_SHARE_DIR="${QM_SHARE_DIR}"
  QM_BINARY_DIR="${CMAKE_BINARY_DIR}" QM_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
if(TARGET mapdump)
  add_dependencies(bench_route_routino mapdump)
endif()
