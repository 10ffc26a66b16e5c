# Window start to first painted frame against an empty QMainWindow (bench/gui_first_frame.py).
if(TARGET tarvelo_gui_lib)
  add_executable(bench_gui_first_frame ${CMAKE_CURRENT_LIST_DIR}/gui_first_frame.cpp)
  target_link_libraries(bench_gui_first_frame PRIVATE tarvelo_gui_lib tarvelo_warnings)
  add_dependencies(bench_gui_first_frame tarvelo_resources)
endif()
