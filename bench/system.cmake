# Synthetic SHA-256 load test against `openssl speed` on one core, measured in the same run.
add_executable(bench_system_sha256 ${CMAKE_CURRENT_LIST_DIR}/system_sha256.cpp)
target_link_libraries(bench_system_sha256 PRIVATE tarvelo_system tarvelo_platform tarvelo_warnings)
