#pragma once

// Windows-only helpers shared by the child-process code of this folder.
#include <windows.h>

#include <string>

namespace tarvelo::platform {

// Owns one kernel handle.
class Handle {
  public:
    Handle() = default;
    explicit Handle(HANDLE h) : h_(h) {}
    ~Handle() { reset(); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    Handle(Handle&& other) noexcept : h_(other.h_) { other.h_ = nullptr; }
    Handle& operator=(Handle&& other) noexcept {
        if (this != &other) {
            reset(other.h_);
            other.h_ = nullptr;
        }
        return *this;
    }
    HANDLE get() const { return h_; }
    HANDLE* out() { return &h_; }
    void reset(HANDLE h = nullptr) {
        if (h_ != nullptr && h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
        h_ = h;
    }

  private:
    HANDLE h_ = nullptr;
};

[[noreturn]] void throw_last_error(const std::string& what);

// An inheritable handle on the null device, for a child's standard input.
Handle open_null_input();

struct SpawnRequest {
    const wchar_t* application = nullptr;  // nullptr: taken from the command line
    std::wstring command_line;
    const wchar_t* folder = nullptr;  // nullptr: the caller's working folder
    HANDLE input = nullptr;
    HANDLE output = nullptr;
    HANDLE error = nullptr;
    DWORD extra_flags = 0;  // added to CREATE_NO_WINDOW
};

// Starts a child without a console window that inherits exactly the three standard handles,
// even while other threads create inheritable handles. Throws std::system_error with
// `failure_text` when the program cannot be started.
PROCESS_INFORMATION spawn_with_standard_handles(SpawnRequest& request,
                                                const std::string& failure_text);

}  // namespace tarvelo::platform
