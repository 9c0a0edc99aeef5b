# The whole program's Run download against curl, throughput and peak memory:
# bench/run_program_download.sh (Release build, under Xvfb).
find_package(Qt6 REQUIRED COMPONENTS Test)
add_executable(program_download_bench ${CMAKE_CURRENT_LIST_DIR}/program_download_bench.cpp
  ${CMAKE_CURRENT_LIST_DIR}/bench_site.h ${CMAKE_CURRENT_LIST_DIR}/bench_tls_site.h
  ${CMAKE_CURRENT_LIST_DIR}/bench_util.h ${PROJECT_SOURCE_DIR}/tests/servers/test_pki.cpp)
# The recording shell and the agreeing signature check of the wizard tests
# (header only), so the benchmark starts nothing and verifies nothing.
target_include_directories(program_download_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(program_download_bench PRIVATE tzl_window tzl_composition tzl_build_flags Qt6::Test
  OpenSSL::Crypto)
