#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tarvelo::test {

struct ProgramOutput {
    int exit_code = -1;
    std::string out;
    std::string err;
};

// Runs a program with arguments and extra environment (a value of nullopt removes the variable),
// and collects its standard output, standard error and exit status. Test-side helper: the product
// itself runs children only through its platform layer.
ProgramOutput run_program(const std::filesystem::path& program,
                          const std::vector<std::string>& args,
                          const std::map<std::string, std::optional<std::string>>& env = {});

// The built tarvelo executable.
std::filesystem::path tarvelo_binary();

}  // namespace tarvelo::test
