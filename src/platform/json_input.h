#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <string_view>

namespace tarvelo {

// Deepest nesting accepted in a JSON document read from outside or from disk. Copying, dumping
// and comparing a tree recurse once per level, and Windows threads have 1 MiB stacks; no real
// document of ours comes near this.
inline constexpr int JSON_MAX_DEPTH = 128;

// Parses outside or stored JSON. The nesting depth is bounded while parsing, before a deep tree
// exists; deeper text is invalid like any other malformed text. Throws nlohmann's parse_error
// for both. Note: nlohmann skips a leading byte order mark silently; callers that must refuse
// one check the first bytes themselves.
template <class Json = nlohmann::json>
Json parse_json_input(std::string_view text) {
    const typename Json::parser_callback_t bound_depth =
        [](int depth, typename Json::parse_event_t event, Json&) {
            if ((event == Json::parse_event_t::object_start ||
                 event == Json::parse_event_t::array_start) &&
                depth >= JSON_MAX_DEPTH)
                throw typename Json::parse_error(Json::parse_error::create(
                    101, 0, "JSON nesting deeper than the program accepts", nullptr));
            return true;
        };
    return Json::parse(text, bound_depth, true);
}

// As parse_json_input, giving a discarded value instead of throwing.
template <class Json = nlohmann::json>
Json parse_json_input_or_discarded(std::string_view text) noexcept {
    try {
        return parse_json_input<Json>(text);
    } catch (const typename Json::exception&) {
        return Json(Json::value_t::discarded);
    }
}

}  // namespace tarvelo
