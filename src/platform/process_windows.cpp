#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/process.h"
#include "platform/wide_text.h"
#include "platform/windows_spawn.h"

namespace tarvelo::platform {

namespace fs = std::filesystem;

namespace {

// Terminating gives this exit code, which callers see as "stopped".
constexpr UINT kStoppedExitCode = 1;

DWORD to_milliseconds(std::chrono::duration<double> timeout) {
    const double ms = std::ceil(timeout.count() * 1000.0);
    if (!(ms > 0)) return 0;
    // INFINITE is 0xFFFFFFFF; stay just below it.
    return ms >= 4294967294.0 ? 4294967294u : static_cast<DWORD>(ms);
}

}  // namespace

struct ChildProcess::Impl {
    Handle process;
    Handle job;  // kills its programs when closed, so a dropped child ends with it
    Handle output;
    // The thread blocked in read_output(), so that abandon_output() can cancel its read.
    std::mutex reader_mutex;
    Handle reader;
    std::atomic<bool> abandoned{false};

    bool exited() const { return WaitForSingleObject(process.get(), 0) == WAIT_OBJECT_0; }

    // Handles stay valid for the life of the object, so no lock is needed; ending a process
    // that has just exited fails harmlessly.
    void end() {
        // The job reaches the programs the miner started as well, also once it has exited
        // itself.
        if (!TerminateJobObject(job.get(), kStoppedExitCode))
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
    Handle null_input = open_null_input();

    SpawnRequest request;
    // The executable is named explicitly, so nothing is looked up on the search path. Suspended
    // until it is in its job, so that it cannot start programs outside it.
    request.application = executable.c_str();
    request.command_line = std::move(command_line);
    request.folder = folder.c_str();
    request.input = null_input.get();
    request.output = output_write.get();
    request.error = output_write.get();
    request.extra_flags = CREATE_SUSPENDED;
    const PROCESS_INFORMATION created = spawn_with_standard_handles(
        request, "Das Programm „" + args[0] + "“ konnte nicht gestartet werden");
    impl->process.reset(created.hProcess);
    Handle thread(created.hThread);

    // Closing the job's last handle, which the system does however this program ends, ends
    // every program in it: no miner outlives us. Without such a job the child is not started.
    impl->job.reset(CreateJobObjectW(nullptr, nullptr));
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (impl->job.get() == nullptr ||
        !SetInformationJobObject(impl->job.get(), JobObjectExtendedLimitInformation, &limits,
                                 sizeof limits) ||
        !AssignProcessToJobObject(impl->job.get(), created.hProcess)) {
        const DWORD error = GetLastError();
        TerminateProcess(created.hProcess, kStoppedExitCode);
        throw std::system_error(
            static_cast<int>(error), std::system_category(),
            "Das Programm „" + args[0] + "“ konnte nicht an dieses Programm gebunden werden");
    }
    if (ResumeThread(thread.get()) == static_cast<DWORD>(-1)) {
        const DWORD error = GetLastError();
        TerminateProcess(created.hProcess, kStoppedExitCode);
        throw std::system_error(static_cast<int>(error), std::system_category(), "ResumeThread");
    }
    return std::unique_ptr<ChildProcess>(new ChildProcess(std::move(impl)));
}

std::size_t ChildProcess::read_output(char* buffer, std::size_t size) {
    {
        std::lock_guard lock(impl_->reader_mutex);
        if (impl_->reader.get() == nullptr)
            DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(),
                            impl_->reader.out(), THREAD_TERMINATE, FALSE, 0);
    }
    if (impl_->abandoned) return 0;
    DWORD n = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
    if (!ReadFile(impl_->output.get(), buffer, chunk, &n, nullptr)) return 0;
    return n;
}

void ChildProcess::abandon_output() {
    impl_->abandoned = true;
    std::lock_guard lock(impl_->reader_mutex);
    if (impl_->reader.get() != nullptr) CancelSynchronousIo(impl_->reader.get());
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
