# Guidance and the track log: one guidance update against a long route on a
# grid town written in-process, and the trip summary of a full log.
add_executable(bench_guidance ${CMAKE_CURRENT_SOURCE_DIR}/bench_guidance.cpp)
target_link_libraries(bench_guidance PRIVATE guidance mapwriter benchmark::benchmark benchmark::benchmark_main)
