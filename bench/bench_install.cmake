# The map installer's copy to the device folder, beside cp.
if(TARGET installer)
  add_executable(bench_install ${CMAKE_CURRENT_SOURCE_DIR}/bench_install.cpp)
  target_link_libraries(bench_install PRIVATE installer benchmark::benchmark)
  target_compile_definitions(bench_install PRIVATE QM_BINARY_DIR="${CMAKE_BINARY_DIR}")
endif()
