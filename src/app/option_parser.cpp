#include "app/option_parser.h"

#include "common/text.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace tarvelo {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Optional sign, digits with an optional fraction (or a fraction alone), optional exponent.
bool is_real_syntax(std::string_view s) {
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t int_digits = 0, frac_digits = 0;
    while (i < s.size() && is_digit(s[i])) ++i, ++int_digits;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && is_digit(s[i])) ++i, ++frac_digits;
    }
    if (int_digits + frac_digits == 0) return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        std::size_t exp_digits = 0;
        while (i < s.size() && is_digit(s[i])) ++i, ++exp_digits;
        if (exp_digits == 0) return false;
    }
    return i == s.size();
}

bool looks_like_negative_number(const std::string& arg) {
    return arg.size() > 1 && arg[0] == '-' && is_real_syntax(arg);
}

std::string kind_word(OptionKind kind) { return kind == OptionKind::integer ? "Ganzzahl" : "Zahl"; }

}  // namespace

std::optional<double> parse_real_option(const std::string& text) {
    if (!is_real_syntax(text)) return std::nullopt;
    const char* begin = text.data() + (text[0] == '+' ? 1 : 0);
    double value = 0;
    const auto [ptr, ec] = std::from_chars(begin, text.data() + text.size(), value);
    if (ec != std::errc() || ptr != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::optional<long long> parse_integer_option(const std::string& text) {
    std::size_t start = (!text.empty() && (text[0] == '+' || text[0] == '-')) ? 1 : 0;
    if (start == text.size() ||
        !std::all_of(text.begin() + static_cast<long>(start), text.end(), is_digit))
        return std::nullopt;
    long long value = 0;
    const char* begin = text.data() + (text[0] == '+' ? 1 : 0);
    const auto [ptr, ec] = std::from_chars(begin, text.data() + text.size(), value);
    if (ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
    return value;
}

bool ParsedOptions::flag(const std::string& key) const { return values_.count(key) > 0; }

std::optional<std::string> ParsedOptions::text(const std::string& key) const {
    const auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    return it->second;
}

std::optional<double> ParsedOptions::real(const std::string& key) const {
    const auto value = text(key);
    return value ? parse_real_option(*value) : std::nullopt;
}

std::optional<long long> ParsedOptions::integer(const std::string& key) const {
    const auto value = text(key);
    return value ? parse_integer_option(*value) : std::nullopt;
}

OptionParser::OptionParser(std::string program, std::string description)
    : program_(std::move(program)), description_(std::move(description)) {}

void OptionParser::add(OptionSpec option) { specs_.push_back(std::move(option)); }

std::string OptionParser::key_of(const OptionSpec& option) {
    for (const auto& name : option.names)
        if (name.rfind("--", 0) == 0) return name.substr(2);
    return option.names.front();
}

const OptionSpec& OptionParser::resolve(const std::string& name) const {
    for (const auto& option : specs_)
        for (const auto& n : option.names)
            if (n == name) return option;
    if (name.rfind("--", 0) == 0) {
        std::vector<std::pair<const OptionSpec*, std::string>> matches;
        for (const auto& option : specs_)
            for (const auto& n : option.names)
                if (n.rfind("--", 0) == 0 && n.rfind(name, 0) == 0)
                    matches.emplace_back(&option, n);
        if (matches.size() == 1) return *matches.front().first;
        if (matches.size() > 1) {
            std::string list;
            for (const auto& m : matches) list += (list.empty() ? "" : ", ") + m.second;
            throw OptionError(
                fmt::format("Die Option {} ist mehrdeutig (möglich: {}).", name, list));
        }
    }
    throw OptionError(fmt::format("Unbekannte Option: {}", name));
}

ParsedOptions OptionParser::parse(const std::vector<std::string>& args) const {
    ParsedOptions parsed;
    for (const auto& option : specs_)
        if (option.default_value) parsed.values_[key_of(option)] = *option.default_value;

    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg.size() < 2 || arg[0] != '-' || arg == "--" || looks_like_negative_number(arg))
            throw OptionError(fmt::format("Unerwartetes Argument: {}", arg));
        std::string name = arg;
        std::optional<std::string> inline_value;
        if (arg.rfind("--", 0) == 0) {
            if (const auto eq = arg.find('='); eq != std::string::npos) {
                name = arg.substr(0, eq);
                inline_value = arg.substr(eq + 1);
            }
        }
        const OptionSpec& option = resolve(name);
        const std::string shown = option.names.back();
        switch (option.kind) {
            case OptionKind::help:
            case OptionKind::version:
            case OptionKind::flag:
                if (inline_value)
                    throw OptionError(fmt::format("Die Option {} erwartet keinen Wert.", shown));
                if (option.kind == OptionKind::help) {
                    parsed.help_requested = true;
                    return parsed;
                }
                if (option.kind == OptionKind::version) {
                    parsed.version_requested = true;
                    return parsed;
                }
                parsed.values_[key_of(option)] = "1";
                continue;
            default:
                break;
        }
        std::string value;
        if (inline_value) {
            value = *inline_value;
        } else {
            if (i + 1 >= args.size() || (args[i + 1].size() > 1 && args[i + 1][0] == '-' &&
                                         !looks_like_negative_number(args[i + 1])))
                throw OptionError(fmt::format("Die Option {} erwartet einen Wert.", shown));
            value = args[++i];
        }
        if (option.kind == OptionKind::real && !parse_real_option(value))
            throw OptionError(fmt::format("Die Option {} erwartet eine {}, nicht „{}“.", shown,
                                          kind_word(option.kind), value));
        if (option.kind == OptionKind::integer && !parse_integer_option(value))
            throw OptionError(fmt::format("Die Option {} erwartet eine {}, nicht „{}“.", shown,
                                          kind_word(option.kind), value));
        if (option.kind == OptionKind::choice &&
            std::find(option.choices.begin(), option.choices.end(), value) ==
                option.choices.end()) {
            std::string list;
            for (const auto& c : option.choices) list += (list.empty() ? "" : ", ") + c;
            throw OptionError(
                fmt::format("Ungültige Auswahl für {}: „{}“ (möglich: {}).", shown, value, list));
        }
        parsed.values_[key_of(option)] = value;
    }
    return parsed;
}

std::string OptionParser::usage() const {
    std::string line = "Aufruf: " + program_;
    const std::string indent(line.size() + 1, ' ');
    std::string out = line;
    std::size_t width = line.size();
    for (const auto& option : specs_) {
        std::string item = "[" + option.names.front();
        if (!option.metavar.empty()) item += " " + option.metavar;
        item += "]";
        if (width + 1 + item.size() > 79) {
            out += "\n" + indent.substr(0, indent.size() - 1);
            width = indent.size() - 1;
        }
        out += " " + item;
        width += 1 + item.size();
    }
    return out + "\n";
}

std::string OptionParser::help() const {
    std::string out = usage() + "\n" + description_ + "\n\nOptionen:\n";
    for (const auto& option : specs_) {
        std::string names;
        for (const auto& n : option.names) {
            names += (names.empty() ? "" : ", ") + n;
            if (!option.metavar.empty()) names += " " + option.metavar;
        }
        std::string head = "  " + names;
        const std::size_t help_column = 24;
        if (code_point_count(head) + 2 > help_column)
            out += head + "\n" + std::string(help_column, ' ') + option.help + "\n";
        else
            out +=
                head + std::string(help_column - code_point_count(head), ' ') + option.help + "\n";
    }
    return out;
}

}  // namespace tarvelo
