#include "platform/command_capture.h"

#include "platform/process.h"
#include "platform/wide_text.h"

#include <windows.h>

#include <algorithm>
#include <system_error>
#include <thread>
#include <vector>

namespace tarvelo::platform {

namespace {

class Handle {
  public:
    Handle() = default;
    explicit Handle(HANDLE h) : h_(h) {}
    ~Handle() { reset(); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE get() const { return h_; }
    HANDLE* out() { return &h_; }
    void reset() {
        if (h_ != nullptr && h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
        h_ = nullptr;
    }

  private:
    HANDLE h_ = nullptr;
};

[[noreturn]] void throw_last_error(const std::string& what) {
    throw std::system_error(static_cast<int>(GetLastError()), std::system_category(), what);
}

void drain(HANDLE pipe, std::string* sink) {
    char buf[16384];
    DWORD n = 0;
    while (ReadFile(pipe, buf, sizeof buf, &n, nullptr) && n > 0) sink->append(buf, n);
}

}  // namespace

CapturedCommand run_captured(const std::vector<std::string>& argv,
                             std::chrono::milliseconds limit) {
    if (argv.empty())
        throw std::system_error(ERROR_INVALID_PARAMETER, std::system_category(), "run_captured");
    std::wstring command_line = widen(windows_command_line(argv));

    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    Handle out_read, out_write, err_read, err_write;
    if (!CreatePipe(out_read.out(), out_write.out(), &inherit, 0)) throw_last_error("CreatePipe");
    if (!CreatePipe(err_read.out(), err_write.out(), &inherit, 0)) throw_last_error("CreatePipe");
    SetHandleInformation(out_read.get(), HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(err_read.get(), HANDLE_FLAG_INHERIT, 0);
    Handle null_input(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  &inherit, OPEN_EXISTING, 0, nullptr));
    if (null_input.get() == INVALID_HANDLE_VALUE) throw_last_error("NUL");

    // Only these three handles reach the child, even if other threads create pipes meanwhile.
    HANDLE inherited[3] = {null_input.get(), out_write.get(), err_write.get()};
    SIZE_T attr_size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &attr_size);
    std::vector<unsigned char> attr_buffer(attr_size);
    auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attr_buffer.data());
    if (!InitializeProcThreadAttributeList(attributes, 1, 0, &attr_size))
        throw_last_error("InitializeProcThreadAttributeList");
    struct AttributeListGuard {
        LPPROC_THREAD_ATTRIBUTE_LIST list;
        ~AttributeListGuard() { DeleteProcThreadAttributeList(list); }
    } guard{attributes};
    if (!UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                                   sizeof inherited, nullptr, nullptr))
        throw_last_error("UpdateProcThreadAttribute");

    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = null_input.get();
    startup.StartupInfo.hStdOutput = out_write.get();
    startup.StartupInfo.hStdError = err_write.get();
    startup.lpAttributeList = attributes;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, TRUE,
                        CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT, nullptr, nullptr,
                        &startup.StartupInfo, &process))
        throw_last_error(argv[0]);
    Handle process_handle(process.hProcess), thread_handle(process.hThread);
    out_write.reset();
    err_write.reset();
    null_input.reset();

    CapturedCommand result;
    std::thread out_reader(drain, out_read.get(), &result.out);
    std::thread err_reader(drain, err_read.get(), &result.err);
    const DWORD wait = WaitForSingleObject(
        process_handle.get(), static_cast<DWORD>(std::max<long long>(limit.count(), 0)));
    if (wait != WAIT_OBJECT_0) {
        result.timed_out = true;
        TerminateProcess(process_handle.get(), 1);
        WaitForSingleObject(process_handle.get(), INFINITE);
    }
    out_reader.join();
    err_reader.join();
    DWORD code = 0;
    if (!result.timed_out && GetExitCodeProcess(process_handle.get(), &code))
        result.exit_code = static_cast<int>(code);
    return result;
}

}  // namespace tarvelo::platform
