# Start-up cost of the command line: the real program against a trivial one with the same libraries.
add_executable(bench_trivial_cli ${CMAKE_CURRENT_LIST_DIR}/trivial_cli.cpp)
target_link_libraries(bench_trivial_cli PRIVATE tarvelo_cli tarvelo_warnings)
if(NOT WIN32)
  # Keep every shared library of the real program loaded, even where nothing of it is used here.
  target_link_options(bench_trivial_cli PRIVATE -Wl,--no-as-needed)
endif()
