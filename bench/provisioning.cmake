# Miner provisioning: archive download against curl -o, safe unpacking against unzip -q.
# Both reuse the test helpers (temporary folders, child processes, the ZIP writer).
if(TARGET tarvelo_test_support AND TARGET PkgConfig::HTTPLIB)
  add_executable(bench_provisioning_download ${CMAKE_CURRENT_LIST_DIR}/provisioning_download.cpp)
  target_link_libraries(bench_provisioning_download PRIVATE
    tarvelo_miners tarvelo_test_support PkgConfig::HTTPLIB tarvelo_warnings)

  add_executable(bench_provisioning_extract
    ${CMAKE_CURRENT_LIST_DIR}/provisioning_extract.cpp
    ${PROJECT_SOURCE_DIR}/tests/miners/zip_builder.cpp)
  target_link_libraries(bench_provisioning_extract PRIVATE
    tarvelo_miners tarvelo_test_support PkgConfig::LIBZIP tarvelo_warnings)
endif()
