# A download cut off and resumed against an uncut one, through a loopback
# relay in front of lighttpd: bench/run_resume.sh (Release build).
find_package(Qt6 REQUIRED COMPONENTS Test)
add_executable(resume_bench ${CMAKE_CURRENT_LIST_DIR}/resume_bench.cpp
  ${CMAKE_CURRENT_LIST_DIR}/bench_util.h ${PROJECT_SOURCE_DIR}/tests/e2e/cutting_relay.h)
# The relay of the end-to-end roads, and the recording shell and agreeing
# signature check of the wizard's tests (headers only).
target_include_directories(resume_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(resume_bench PRIVATE tzl_window tzl_composition tzl_build_flags Qt6::Test)
