# Comparison rows and table export: 1,000 rows built, 10,000 records written per format.
if(benchmark_FOUND)
  add_executable(bench_reports ${CMAKE_CURRENT_LIST_DIR}/reports.cpp)
  target_link_libraries(bench_reports PRIVATE tarvelo_reports benchmark::benchmark tarvelo_warnings)
endif()
