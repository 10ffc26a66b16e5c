# One reading of every power source (nvidia-smi's start left out) against plain file reads.
add_executable(bench_power_sample ${CMAKE_CURRENT_LIST_DIR}/power_sample.cpp)
target_link_libraries(bench_power_sample PRIVATE tarvelo_system tarvelo_warnings)
