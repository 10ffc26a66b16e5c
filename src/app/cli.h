#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace tarvelo {

class OptionParser;
struct AppContext;

// The command-line option table; needs the installed coin profiles for the --coin choices.
OptionParser build_parser();

// Runs one command-line invocation (arguments without the program name) after start-up has
// installed the coin profiles, and returns the exit status. Data folder and service addresses
// come from `context` alone.
int run_command_line(const AppContext& context, const std::vector<std::string>& args,
                     std::ostream& out, std::ostream& err);

// Loads the coin catalog and installs the coin profiles; throws the catalog's error.
void load_coin_profiles();

}  // namespace tarvelo
