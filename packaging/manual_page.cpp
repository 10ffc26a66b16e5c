// Writes the manual page from its template and the program's own option table, so every option
// the program accepts is documented with the help text it prints.
// Usage: tarvelo_manual_page <template> <output>

#include "app/cli.h"
#include "app/option_parser.h"

#include <exception>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

namespace {

// Text for a groff line: backslashes and hyphens escaped, no control character at its start.
std::string roff(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\\')
            out += "\\e";
        else if (c == '-')
            out += "\\-";
        else
            out += c;
    }
    if (!out.empty() && (out.front() == '.' || out.front() == '\'')) out.insert(0, "\\&");
    return out;
}

std::string option_entries(const tarvelo::OptionParser& parser) {
    std::ostringstream out;
    for (const auto& option : parser.options()) {
        out << ".TP\n";
        std::string head;
        for (const auto& name : option.names) {
            if (!head.empty()) head += ", ";
            head += "\\fB" + roff(name) + "\\fR";
            if (!option.metavar.empty()) head += " \\fI" + roff(option.metavar) + "\\fR";
        }
        out << head << '\n' << roff(option.help);
        if (option.default_value && option.help.find("Standard:") == std::string::npos)
            out << " (Standard: " << roff(*option.default_value) << ')';
        out << '\n';
    }
    return out.str();
}

void replace_line(std::string& page, const std::string& marker, const std::string& text) {
    const auto at = page.find(marker + "\n");
    if (at == std::string::npos) throw std::runtime_error("Vorlage ohne " + marker);
    page.replace(at, marker.size() + 1, text.empty() || text.back() == '\n' ? text : text + "\n");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "Aufruf: tarvelo_manual_page <Vorlage> <Ausgabe>\n";
        return 2;
    }
    try {
        // The --coin choices come from the shipped coin catalog.
        tarvelo::load_coin_profiles();
        const tarvelo::OptionParser parser = tarvelo::build_parser();
        std::ifstream in(argv[1], std::ios::binary);
        if (!in) throw std::runtime_error(std::string("Vorlage nicht lesbar: ") + argv[1]);
        std::ostringstream page;
        page << in.rdbuf();
        std::string text = page.str();
        replace_line(text, "%BESCHREIBUNG%", roff(parser.description()));
        replace_line(text, "%OPTIONEN%", option_entries(parser));
        std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
        out << text;
        out.close();
        if (!out) throw std::runtime_error(std::string("Ausgabe nicht schreibbar: ") + argv[2]);
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "Handbuchseite: " << e.what() << '\n';
        return 1;
    }
}
