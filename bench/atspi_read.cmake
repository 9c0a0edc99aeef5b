# The window for a screen reader's full read over AT-SPI, idle and during a
# paced download: bench/run_atspi_read.sh (Release build, under Xvfb, with a
# session bus and the accessibility bus of its own; bench/atspi_read.py reads).
find_package(Qt6 REQUIRED COMPONENTS Test)
add_executable(atspi_read_bench ${CMAKE_CURRENT_LIST_DIR}/atspi_read_bench.cpp
  ${CMAKE_CURRENT_LIST_DIR}/bench_site.h ${CMAKE_CURRENT_LIST_DIR}/bench_util.h)
# The recording shell and the agreeing signature check of the wizard tests
# (header only), so the benchmark starts nothing and verifies nothing.
target_include_directories(atspi_read_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(atspi_read_bench PRIVATE tzl_window tzl_composition tzl_build_flags Qt6::Test)
