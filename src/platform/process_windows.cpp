#include <windows.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/process.h"
#include "platform/wide_text.h"

namespace tarvelo::platform {

namespace fs = std::filesystem;

namespace {

// Terminating gives this exit code, which callers see as "stopped".
constexpr UINT kStoppedExitCode = 1;

class Handle {
  public:
    Handle() = default;
    explicit Handle(HANDLE h) : h_(h) {}
    ~Handle() { reset(); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE get() const { return h_; }
    HANDLE* out() { return &h_; }
    void reset(HANDLE h = nullptr) {
        if (h_ != nullptr && h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
        h_ = h;
    }

  private:
    HANDLE h_ = nullptr;
};

[[noreturn]] void throw_last_error(const std::string& what) {
    throw std::system_error(static_cast<int>(GetLastError()), std::system_category(), what);
}

DWORD to_milliseconds(std::chrono::duration<double> timeout) {
    const double ms = std::ceil(timeout.count() * 1000.0);
    if (!(ms > 0)) return 0;
    // INFINITE is 0xFFFFFFFF; stay just below it.
    return ms >= 4294967294.0 ? 4294967294u : static_cast<DWORD>(ms);
}

}  // namespace

struct ChildProcess::Impl {
    Handle process;
    Handle job;  // empty when the child could not be put into a job of its own
    Handle output;

    bool exited() const { return WaitForSingleObject(process.get(), 0) == WAIT_OBJECT_0; }

    // Handles stay valid for the life of the object, so no lock is needed; ending a process
    // that has just exited fails harmlessly.
    void end() {
        if (exited()) return;
        // The job reaches the programs the miner started as well.
        if (job.get() == nullptr || !TerminateJobObject(job.get(), kStoppedExitCode))
            TerminateProcess(process.get(), kStoppedExitCode);
    }
};

ChildProcess::ChildProcess(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

ChildProcess::~ChildProcess() = default;

std::unique_ptr<ChildProcess> ChildProcess::start(const std::vector<std::string>& args) {
    if (args.empty()) throw std::invalid_argument("empty argument vector");
    const fs::path executable = fs::absolute(fs::path(widen(args[0])));
    const std::wstring folder = executable.parent_path().wstring();
    std::wstring command_line = widen(windows_command_line(args));

    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    auto impl = std::make_unique<Impl>();
    Handle output_write;
    if (!CreatePipe(impl->output.out(), output_write.out(), &inherit, 0))
        throw_last_error("CreatePipe");
    SetHandleInformation(impl->output.get(), HANDLE_FLAG_INHERIT, 0);
    Handle null_input(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  &inherit, OPEN_EXISTING, 0, nullptr));
    if (null_input.get() == INVALID_HANDLE_VALUE) throw_last_error("NUL");

    // Only these handles reach the child, even if other threads create inheritable ones meanwhile.
    HANDLE inherited[2] = {null_input.get(), output_write.get()};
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
    startup.StartupInfo.hStdOutput = output_write.get();
    startup.StartupInfo.hStdError = output_write.get();
    startup.lpAttributeList = attributes;
    PROCESS_INFORMATION created{};
    // The executable is named explicitly, so nothing is looked up on the search path. Suspended
    // until it is in its job, so that it cannot start programs outside it.
    if (!CreateProcessW(executable.c_str(), command_line.data(), nullptr, nullptr, TRUE,
                        CREATE_NO_WINDOW | CREATE_SUSPENDED | EXTENDED_STARTUPINFO_PRESENT, nullptr,
                        folder.c_str(), &startup.StartupInfo, &created))
        throw_last_error("Das Programm „" + args[0] + "“ konnte nicht gestartet werden");
    impl->process.reset(created.hProcess);
    Handle thread(created.hThread);

    impl->job.reset(CreateJobObjectW(nullptr, nullptr));
    // Older systems refuse a second job for a program that already runs inside one: then only
    // the child itself can be ended.
    if (impl->job.get() != nullptr && !AssignProcessToJobObject(impl->job.get(), created.hProcess))
        impl->job.reset();
    if (ResumeThread(thread.get()) == static_cast<DWORD>(-1)) {
        const DWORD error = GetLastError();
        TerminateProcess(created.hProcess, kStoppedExitCode);
        throw std::system_error(static_cast<int>(error), std::system_category(), "ResumeThread");
    }
    return std::unique_ptr<ChildProcess>(new ChildProcess(std::move(impl)));
}

std::size_t ChildProcess::read_output(char* buffer, std::size_t size) {
    DWORD n = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
    if (!ReadFile(impl_->output.get(), buffer, chunk, &n, nullptr)) return 0;
    return n;
}

bool ChildProcess::has_exited() { return impl_->exited(); }

bool ChildProcess::wait_for(std::chrono::duration<double> timeout) {
    return WaitForSingleObject(impl_->process.get(), to_milliseconds(timeout)) == WAIT_OBJECT_0;
}

int ChildProcess::wait() {
    WaitForSingleObject(impl_->process.get(), INFINITE);
    return exit_code().value_or(-1);
}

std::optional<int> ChildProcess::exit_code() {
    if (!impl_->exited()) return std::nullopt;
    DWORD code = 0;
    if (!GetExitCodeProcess(impl_->process.get(), &code)) return -1;
    return static_cast<int>(code);
}

void ChildProcess::terminate() { impl_->end(); }

void ChildProcess::kill() { impl_->end(); }

void set_current_thread_name(const std::string& name) {
    // Only Windows 10 and later know thread descriptions.
    using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
    const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    if (kernel == nullptr) return;
    const auto set = reinterpret_cast<SetDescription>(
        reinterpret_cast<void*>(GetProcAddress(kernel, "SetThreadDescription")));
    if (set != nullptr) set(GetCurrentThread(), widen(name).c_str());
}

}  // namespace tarvelo::platform
