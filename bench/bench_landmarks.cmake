# bench_landmarks: adding a landmark to a Pinset of 5,000 and saving it, and
# importing a GPX file of 10,000 waypoints.
add_executable(bench_landmarks ${CMAKE_CURRENT_SOURCE_DIR}/bench_landmarks.cpp)
target_link_libraries(bench_landmarks PRIVATE landmarks mapdata core platform_base mapwriter
                      benchmark::benchmark benchmark::benchmark_main)
target_compile_definitions(bench_landmarks PRIVATE
  QM_DATA_DIR="${QM_DATA_DIR}" QM_SHARE_DIR="${QM_SHARE_DIR}"
  QM_BINARY_DIR="${CMAKE_BINARY_DIR}" QM_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
