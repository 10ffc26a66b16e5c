#pragma once

#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tarvelo {

// A small long-option parser with the usual semantics: "--name value" and "--name=value", any
// unique prefix of a long option, flags without values, typed values checked while parsing.
enum class OptionKind { flag, real, integer, text, choice, help, version };

struct OptionSpec {
    std::vector<std::string> names;  // e.g. {"-h", "--help"}; the first long name gives the key
    OptionKind kind = OptionKind::flag;
    std::string help;
    std::string metavar;               // shown in usage and help for options with a value
    std::vector<std::string> choices;  // for OptionKind::choice
    std::optional<std::string> default_value;
};

// A parser error: shown after the usage line, ends the program with status 2.
class OptionError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class ParsedOptions {
  public:
    bool flag(const std::string& key) const;
    // The given or default value; empty when neither exists.
    std::optional<std::string> text(const std::string& key) const;
    std::optional<double> real(const std::string& key) const;
    std::optional<long long> integer(const std::string& key) const;
    bool help_requested = false;
    bool version_requested = false;

  private:
    friend class OptionParser;
    std::map<std::string, std::string> values_;
};

class OptionParser {
  public:
    OptionParser(std::string program, std::string description);
    void add(OptionSpec option);

    // Throws OptionError with a German message.
    ParsedOptions parse(const std::vector<std::string>& args) const;

    std::string usage() const;
    std::string help() const;
    const std::string& program() const { return program_; }
    const std::string& description() const { return description_; }
    const std::vector<OptionSpec>& options() const { return specs_; }

  private:
    const OptionSpec& resolve(const std::string& name) const;
    static std::string key_of(const OptionSpec& option);

    std::string program_;
    std::string description_;
    std::vector<OptionSpec> specs_;
};

// Reals in decimal or exponent notation ("3e9", "-0.5", ".5"); nothing else, no words like "inf".
std::optional<double> parse_real_option(const std::string& text);
std::optional<long long> parse_integer_option(const std::string& text);

}  // namespace tarvelo
