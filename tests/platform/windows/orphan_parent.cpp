// Helper of the process tests: starts "process_echo_args spawn" as a ChildProcess, copies its
// output up to the grandchild's id to standard output, waits for the named event, then ends
// without stopping the child: "exit" through std::exit, "crash" by terminating itself, so that
// no clean-up of this program runs.
#include <windows.h>

#include <cstdlib>
#include <string>

#include "platform/process.h"
#include "platform/wide_text.h"

int main(int argc, char** argv) {
    if (argc != 4) return 2;
    const std::string mode = argv[1];
    auto child = tarvelo::platform::ChildProcess::start({argv[2], "spawn"});
    std::string out;
    char c = 0;
    while (child->read_output(&c, 1) == 1) {
        out.push_back(c);
        if (c == '\n' && out.find("grandchild ") != std::string::npos) break;
    }
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), out.data(), static_cast<DWORD>(out.size()), &written,
              nullptr);
    const HANDLE go = OpenEventW(SYNCHRONIZE, FALSE, tarvelo::platform::widen(argv[3]).c_str());
    if (go == nullptr) return 4;
    WaitForSingleObject(go, INFINITE);
    if (mode == "exit") {
        child.release();  // never destroyed: only the program's end can stop it
        std::exit(0);
    }
    if (mode == "crash") TerminateProcess(GetCurrentProcess(), 3);
    return 3;
}
