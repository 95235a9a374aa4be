# The map compiler's benchmark needs the compiler's own library.
add_executable(bench_mapbuild ${CMAKE_CURRENT_SOURCE_DIR}/bench_mapbuild.cpp)
target_link_libraries(bench_mapbuild PRIVATE mapbuildlib benchmark::benchmark)
target_compile_definitions(bench_mapbuild PRIVATE QM_DATA_DIR="${QM_DATA_DIR}")
