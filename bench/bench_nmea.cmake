# The NMEA benchmark needs only the GPS library.
add_executable(bench_nmea ${CMAKE_CURRENT_SOURCE_DIR}/bench_nmea.cpp)
target_link_libraries(bench_nmea PRIVATE gps benchmark::benchmark benchmark::benchmark_main)
target_compile_definitions(bench_nmea PRIVATE QM_DATA_DIR="${QM_DATA_DIR}")
