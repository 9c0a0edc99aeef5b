# Verification speed and memory of the Authenticode verifier against
# sha256sum on the same file: bench/run_verify.sh BUILD_DIR (Release build).
add_executable(verify_bench ${CMAKE_CURRENT_LIST_DIR}/verify_bench.cpp)
target_link_libraries(verify_bench PRIVATE tzl_platform tzl_routines tzl_build_flags)
