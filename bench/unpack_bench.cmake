# Safe unpacking of a Linux miner archive (tar.gz) against `tar -xzf` of the same archive.
if(TARGET tarvelo_release_archives)
  add_executable(unpack_bench ${CMAKE_CURRENT_LIST_DIR}/unpack_bench.cpp)
  target_link_libraries(unpack_bench PRIVATE
    tarvelo_miners tarvelo_release_archives tarvelo_test_support tarvelo_warnings)
endif()
