# Ranking page reader against libxml2's bare SAX pass and Python's html.parser.
add_executable(bench_data_sources_ranking ${CMAKE_CURRENT_LIST_DIR}/data_sources_ranking.cpp)
target_link_libraries(bench_data_sources_ranking PRIVATE tarvelo_data_sources LibXml2::LibXml2)
target_compile_definitions(bench_data_sources_ranking PRIVATE
  TARVELO_BENCH_PY="${CMAKE_CURRENT_LIST_DIR}/data_sources_html_parser.py")
