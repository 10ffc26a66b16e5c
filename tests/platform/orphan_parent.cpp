// Helper of the process tests: starts the given program as a ChildProcess, copies its first
// output line to standard output, then ends without stopping it: "exit" through std::exit,
// "crash" by a signal that allows no clean-up at all.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "platform/process.h"

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    const std::string mode = argv[1];
    auto child = tarvelo::platform::ChildProcess::start({argv[2]});
    std::string line;
    char c = 0;
    while (child->read_output(&c, 1) == 1 && c != '\n') line.push_back(c);
    std::cout << line << std::endl;
    if (mode == "exit") {
        child.release();  // never destroyed: only the program's end can stop it
        std::exit(0);
    }
    if (mode == "crash") std::raise(SIGKILL);
    return 3;
}
