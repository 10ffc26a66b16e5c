// Child program for the process tests: prints its working directory and the arguments exactly
// as the usual Windows splitting sees them, then acts on the first argument.
#include <windows.h>

#include <shellapi.h>

#include <cstdlib>
#include <string>

namespace {

std::string utf8(const wchar_t* text) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n > 0 ? n - 1 : 0), '\0');
    if (n > 1) WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
    return out;
}

void write(HANDLE to, const std::string& text) {
    DWORD written = 0;
    WriteFile(to, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

}  // namespace

int main() {
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    wchar_t folder[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, folder);
    write(out, "cwd " + utf8(folder) + "\n");
    char byte;
    DWORD got = 0;
    const bool input = ReadFile(GetStdHandle(STD_INPUT_HANDLE), &byte, 1, &got, nullptr) && got > 0;
    write(out, input ? "stdin has data\n" : "stdin empty\n");
    write(GetStdHandle(STD_ERROR_HANDLE), "stderr line\n");
    for (int i = 1; i < argc; ++i) write(out, "[" + utf8(argv[i]) + "]\n");
    const std::wstring mode = argc > 1 ? argv[1] : L"";
    if (mode == L"exit" && argc > 2) return _wtoi(argv[2]);
    if (mode == L"sleep") {
        Sleep(INFINITE);
    } else if (mode == L"leave") {
        // A grandchild that holds the output and keeps running after this program has exited.
        wchar_t self[MAX_PATH];
        GetModuleFileNameW(nullptr, self, MAX_PATH);
        std::wstring line = L"child sleep";
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        startup.hStdOutput = out;
        startup.hStdError = out;
        PROCESS_INFORMATION child{};
        if (!CreateProcessW(self, line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                            nullptr, &startup, &child))
            return 99;
        write(out, "grandchild " + std::to_string(child.dwProcessId) + "\n");
        CloseHandle(child.hThread);
        CloseHandle(child.hProcess);
        return 0;
    } else if (mode == L"spawn") {
        write(out, "self " + std::to_string(GetCurrentProcessId()) + "\n");
        // A grandchild that keeps running until the whole job is ended.
        wchar_t self[MAX_PATH];
        GetModuleFileNameW(nullptr, self, MAX_PATH);
        std::wstring line = L"child sleep";
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION child{};
        if (!CreateProcessW(self, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                            nullptr, &startup, &child))
            return 99;
        write(out, "grandchild " + std::to_string(child.dwProcessId) + "\n");
        CloseHandle(child.hThread);
        CloseHandle(child.hProcess);
        Sleep(INFINITE);
    }
    return 0;
}
