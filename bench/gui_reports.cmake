# The report pages: the comparison's fetch against the ideal critical path, and the GPU table
# against Qt's item model and proxy for the same rows.
if(TARGET tarvelo_gui_lib)
  add_executable(bench_gui_reports ${CMAKE_CURRENT_LIST_DIR}/gui_report_bench.cpp)
  target_link_libraries(bench_gui_reports PRIVATE tarvelo_gui_lib tarvelo_warnings)
  if(TARGET tarvelo_test_support)
    add_executable(bench_comparison ${CMAKE_CURRENT_LIST_DIR}/comparison_bench.cpp)
    target_link_libraries(bench_comparison PRIVATE tarvelo_gui_lib tarvelo_net
      tarvelo_test_support Qt6::Test tarvelo_warnings)
    add_dependencies(bench_comparison tarvelo_resources)
  endif()
endif()
