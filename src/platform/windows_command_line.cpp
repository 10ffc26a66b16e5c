#include <cstddef>

#include "platform/process.h"

namespace tarvelo::platform {

std::string windows_command_line(const std::vector<std::string>& args) {
    std::string line;
    for (const auto& arg : args) {
        if (!line.empty()) line.push_back(' ');
        const bool quote = arg.empty() || arg.find_first_of(" \t") != std::string::npos;
        if (quote) line.push_back('"');
        std::size_t backslashes = 0;
        for (const char c : arg) {
            if (c == '\\') {
                ++backslashes;
            } else if (c == '"') {
                line.append(backslashes * 2 + 1, '\\');
                line.push_back('"');
                backslashes = 0;
            } else {
                line.append(backslashes, '\\');
                line.push_back(c);
                backslashes = 0;
            }
        }
        // Before the closing quote the pending backslashes must not escape it.
        line.append(quote ? backslashes * 2 : backslashes, '\\');
        if (quote) line.push_back('"');
    }
    return line;
}

}  // namespace tarvelo::platform
