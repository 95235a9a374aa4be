# bench_drag: dragging the Neubrandenburg map in the navigator's main window
# (offscreen window system), pen moves to shown pictures.
if(TARGET shell)
  add_executable(bench_drag ${CMAKE_CURRENT_SOURCE_DIR}/bench_drag.cpp)
  target_link_libraries(bench_drag PRIVATE shell mapbuildlib mapwriter benchmark::benchmark)
  target_compile_definitions(bench_drag PRIVATE
    QM_DATA_DIR="${QM_DATA_DIR}" QM_SHARE_DIR="${QM_SHARE_DIR}"
    QM_BINARY_DIR="${CMAKE_BINARY_DIR}" QM_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  add_dependencies(bench_drag toolbar_art icons)
endif()
