# The mining page's log under a miner printing 10,000 lines a second; the program is its own miner.
if(TARGET tarvelo_gui_lib AND TARGET tarvelo_test_support)
  add_executable(bench_mining_log ${CMAKE_CURRENT_LIST_DIR}/mining_log_bench.cpp)
  target_link_libraries(bench_mining_log PRIVATE tarvelo_gui_lib tarvelo_test_support
    tarvelo_warnings)
  add_dependencies(bench_mining_log tarvelo_resources)
endif()
