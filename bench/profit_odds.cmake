# Chance of profit: the exact sums against a Monte Carlo of the same model, in the same run.
add_executable(bench_profit_odds ${CMAKE_CURRENT_LIST_DIR}/profit_odds.cpp)
target_link_libraries(bench_profit_odds PRIVATE tarvelo_core tarvelo_warnings)
