#include "common/json_text.h"

#include "common/numbers.h"

#include <fmt/format.h>

namespace tarvelo {

std::string json_quote(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out.push_back('"');
    for (unsigned char c : text) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            default:
                if (c < 0x20)
                    out += fmt::format("\\u{:04x}", c);
                else
                    out.push_back(static_cast<char>(c));
        }
    }
    out.push_back('"');
    return out;
}

namespace {

void write(std::string& out, const nlohmann::ordered_json& v, int depth) {
    using T = nlohmann::ordered_json::value_t;
    switch (v.type()) {
        case T::null:
            out += "null";
            return;
        case T::boolean:
            out += v.get<bool>() ? "true" : "false";
            return;
        case T::number_integer:
            out += std::to_string(v.get<std::int64_t>());
            return;
        case T::number_unsigned:
            out += std::to_string(v.get<std::uint64_t>());
            return;
        case T::number_float:
            out += format_json_real(v.get<double>());
            return;
        case T::string:
            out += json_quote(v.get_ref<const std::string&>());
            return;
        case T::array:
        case T::object: {
            const bool is_object = v.is_object();
            if (v.empty()) {
                out += is_object ? "{}" : "[]";
                return;
            }
            out += is_object ? "{\n" : "[\n";
            const std::string indent(static_cast<std::size_t>(depth + 1) * 2, ' ');
            bool first = true;
            for (auto it = v.begin(); it != v.end(); ++it) {
                if (!first) out += ",\n";
                first = false;
                out += indent;
                if (is_object) {
                    out += json_quote(it.key());
                    out += ": ";
                }
                write(out, *it, depth + 1);
            }
            out += '\n';
            out.append(static_cast<std::size_t>(depth) * 2, ' ');
            out += is_object ? '}' : ']';
            return;
        }
        default:
            out += "null";
            return;
    }
}

}  // namespace

std::string json_text(const nlohmann::ordered_json& value) {
    std::string out;
    write(out, value, 0);
    return out;
}

}  // namespace tarvelo
