# qm_library(NAME DEPS...): one library from the .cpp files of the current
# folder; an interface library while the folder has no sources yet.
function(qm_library name)
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(srcs)
    add_library(${name} STATIC ${srcs})
    target_link_libraries(${name} PUBLIC ${ARGN})
  else()
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE ${ARGN})
  endif()
endfunction()

# qm_test(NAME SOURCES... LIBS lib...): one GoogleTest program registered with CTest.
find_package(GTest QUIET)
function(qm_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    QM_DATA_DIR="${QM_DATA_DIR}" QM_SHARE_DIR="${QM_SHARE_DIR}"
    QM_BINARY_DIR="${CMAKE_BINARY_DIR}" QM_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  include(GoogleTest)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()

# qm_fuzz(NAME SOURCES... LIBS lib...): one libFuzzer target, built only with
# -DQM_FUZZ=ON and clang (scripts/fuzz.sh makes such a build and runs them all).
if(QM_FUZZ)
  # Undefined behaviour stops the run at its first report, so the input is saved.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
function(qm_fuzz name)
  if(NOT QM_FUZZ)
    return()
  endif()
  cmake_parse_arguments(F "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${F_SOURCES})
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  # The read-only program data of the build (icon strips, voice file).
  target_compile_definitions(${name} PRIVATE QM_SHARE_DIR="${QM_SHARE_DIR}")
  set_property(GLOBAL APPEND PROPERTY QM_FUZZ_TARGETS ${name})
endfunction()
