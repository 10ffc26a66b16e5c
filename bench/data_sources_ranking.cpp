// Reading a synthetic 5 MB ranking page (20,000 rows): our reader against libxml2's bare SAX pass
// over the same bytes and against Python's html.parser running the same row rules.
#include "data_sources/whattomine_data.h"

#include <libxml/HTMLparser.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>

namespace {

constexpr int ROWS = 20000;
constexpr int REPEATS = 9;

std::string synthetic_page() {
    static constexpr std::array<const char*, 6> MODELS{
        "NVIDIA GeForce RTX 3070", "AMD Radeon RX 6800 XT",         "NVIDIA GeForce RTX 4090",
        "AMD Radeon RX 580",       "NVIDIA GeForce GTX 1660 Super", "Intel Arc A770"};
    std::string html =
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head><meta charset=\"utf-8\"><title>GPU "
        "profitability</title></head>\n<body>\n<table class=\"table\">\n<tbody>\n";
    for (int i = 0; i < ROWS; ++i) {
        const std::string model = std::string(MODELS[static_cast<std::size_t>(i) % MODELS.size()]) +
                                  " #" + std::to_string(i);
        const std::string slug = i % 2 == 0 ? "nvidia" : "amd";
        html += "<tr data-test=\"gpu-row\"><td><a href=\"/gpus/" + std::to_string(i) + "-" + slug +
                "\">" + model +
                "</a> Oct&nbsp;29th, 2020</td>\n"
                "<td>ERG 142 Mh/s &middot; 120W</td><td>$499<br>1.2 y</td><td>1.18</td>"
                "<td>$0.89</td><td>$0.60</td><td>$0.95</td><td>$0.66</td></tr>\n";
    }
    html += "</tbody>\n</table>\n</body>\n</html>\n";
    return html;
}

// Best times of two passes, run alternately so that load from elsewhere hits both alike.
std::pair<double, double> best_seconds(const std::function<void()>& first,
                                       const std::function<void()>& second) {
    double best_first = 1e300;
    double best_second = 1e300;
    // Processor time of this (single-threaded) process: the machine may be busy with other work.
    const auto timed = [](const std::function<void()>& run) {
        const std::clock_t start = std::clock();
        run();
        return static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
    };
    for (int i = 0; i < REPEATS; ++i) {
        best_first = std::min(best_first, timed(first));
        best_second = std::min(best_second, timed(second));
    }
    return {best_first, best_second};
}

void bare_sax_pass(const std::string& html) {
    htmlSAXHandler sax{};
    sax.startElement = [](void*, const xmlChar*, const xmlChar**) {};
    sax.endElement = [](void*, const xmlChar*) {};
    sax.characters = [](void*, const xmlChar*, int) {};
    sax.ignorableWhitespace = sax.characters;
    htmlParserCtxtPtr ctxt =
        htmlCreatePushParserCtxt(&sax, nullptr, nullptr, 0, nullptr, XML_CHAR_ENCODING_UTF8);
    htmlCtxtUseOptions(ctxt, HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_RECOVER |
                                 HTML_PARSE_NONET | HTML_PARSE_IGNORE_ENC);
    constexpr std::size_t CHUNK = 256 * 1024;
    for (std::size_t pos = 0; pos < html.size(); pos += CHUNK)
        htmlParseChunk(ctxt, html.data() + pos,
                       static_cast<int>(std::min(CHUNK, html.size() - pos)), 0);
    htmlParseChunk(ctxt, nullptr, 0, 1);
    if (ctxt->myDoc != nullptr) xmlFreeDoc(ctxt->myDoc);
    htmlFreeParserCtxt(ctxt);
}

}  // namespace

int main() {
    const std::string html = synthetic_page();
    const auto file = std::filesystem::temp_directory_path() / "tarvelo-bench-ranking.html";
    std::ofstream(file, std::ios::binary) << html;

    std::size_t rows = 0;
    const auto [ours, bare] = best_seconds(
        [&] { rows = tarvelo::parse_gpu_ranking_html(html, "https://whattomine.com/gpus").size(); },
        [&] { bare_sax_pass(html); });

    std::printf("page: %zu bytes, %d rows, best processor time of %d runs\n", html.size(), ROWS,
                REPEATS);
    std::printf("ranking reader:        %8.2f ms (%zu entries)\n", ours * 1e3, rows);
    std::printf("libxml2 bare SAX pass: %8.2f ms\n", bare * 1e3);
    std::printf("reader / bare SAX:     %8.2f  (goal: at most 1.30) %s\n", ours / bare,
                ours / bare <= 1.3 ? "ok" : "MISSED");

    const std::string command =
        "python3 \"" TARVELO_BENCH_PY "\" \"" + file.string() + "\" " + std::to_string(REPEATS);
    double python = 0.0;
    std::size_t python_rows = 0;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        if (std::fscanf(pipe, "%lf %zu", &python, &python_rows) != 2) python = 0.0;
        pclose(pipe);
    }
    std::filesystem::remove(file);
    if (python <= 0.0) {
        std::printf("Python html.parser:    not measured (python3 not available)\n");
        return rows == ROWS ? 0 : 1;
    }
    std::printf("Python html.parser:    %8.2f ms (%zu entries)\n", python * 1e3, python_rows);
    std::printf("speed-up over Python:  %8.2f  (goal: at least 5) %s\n", python / ours,
                python / ours >= 5.0 ? "ok" : "MISSED");
    return rows == ROWS && python_rows == ROWS ? 0 : 1;
}
