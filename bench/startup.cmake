# Start-up to the first painted window, the real window against an empty Qt
# window: bench/run_startup.sh (Release build, under Xvfb).
set(tzl_startup_source ${CMAKE_CURRENT_LIST_DIR}/startup_bench.cpp)
add_executable(startup_program ${tzl_startup_source})
target_compile_definitions(startup_program PRIVATE TZL_STARTUP_PROGRAM)
target_link_libraries(startup_program PRIVATE tzl_window tzl_composition tzl_build_flags)
add_executable(startup_minimal ${tzl_startup_source})
target_compile_definitions(startup_minimal PRIVATE TZL_STARTUP_MINIMAL)
target_link_libraries(startup_minimal PRIVATE tzl_build_flags Qt6::Widgets)
# The runner is plain C++.
add_executable(startup_bench ${tzl_startup_source})
target_link_libraries(startup_bench PRIVATE tzl_build_flags)
