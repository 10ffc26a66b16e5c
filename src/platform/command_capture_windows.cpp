#include "platform/command_capture.h"

#include "platform/process.h"
#include "platform/wide_text.h"
#include "platform/windows_spawn.h"

#include <windows.h>

#include <algorithm>
#include <system_error>
#include <thread>
#include <vector>

namespace tarvelo::platform {

namespace {

// Reads until the pipe ends, keeping at most `limit` bytes; true when some were dropped.
bool drain(HANDLE pipe, std::string* sink, std::size_t limit) {
    char buf[16384];
    DWORD n = 0;
    bool dropped = false;
    while (ReadFile(pipe, buf, sizeof buf, &n, nullptr) && n > 0) {
        const std::size_t room = limit - sink->size();
        if (n > room) dropped = true;
        sink->append(buf, std::min<std::size_t>(room, n));
    }
    return dropped;
}

}  // namespace

CapturedCommand run_captured(const std::vector<std::string>& argv, std::chrono::milliseconds limit,
                             std::stop_token stop, std::size_t output_limit) {
    if (argv.empty())
        throw std::system_error(ERROR_INVALID_PARAMETER, std::system_category(), "run_captured");
    std::wstring command_line = widen(windows_command_line(argv));

    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    Handle out_read, out_write, err_read, err_write;
    if (!CreatePipe(out_read.out(), out_write.out(), &inherit, 0)) throw_last_error("CreatePipe");
    if (!CreatePipe(err_read.out(), err_write.out(), &inherit, 0)) throw_last_error("CreatePipe");
    SetHandleInformation(out_read.get(), HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(err_read.get(), HANDLE_FLAG_INHERIT, 0);
    Handle null_input = open_null_input();

    SpawnRequest request;
    request.command_line = std::move(command_line);
    request.input = null_input.get();
    request.output = out_write.get();
    request.error = err_write.get();
    const PROCESS_INFORMATION process = spawn_with_standard_handles(request, argv[0]);
    Handle process_handle(process.hProcess), thread_handle(process.hThread);
    out_write.reset();
    err_write.reset();
    null_input.reset();

    // A stop request sets this event, so the wait below needs no polling.
    Handle stop_event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (stop_event.get() == nullptr) {
        TerminateProcess(process_handle.get(), 1);
        WaitForSingleObject(process_handle.get(), INFINITE);
        throw_last_error("CreateEventW");
    }
    const std::stop_callback on_stop(stop, [event = stop_event.get()] { SetEvent(event); });

    CapturedCommand result;
    bool out_dropped = false, err_dropped = false;
    std::thread out_reader([&] { out_dropped = drain(out_read.get(), &result.out, output_limit); });
    std::thread err_reader([&] { err_dropped = drain(err_read.get(), &result.err, output_limit); });
    const HANDLE waited[2] = {process_handle.get(), stop_event.get()};
    const DWORD wait = WaitForMultipleObjects(
        2, waited, FALSE, static_cast<DWORD>(std::max<long long>(limit.count(), 0)));
    if (wait != WAIT_OBJECT_0) {
        if (wait == WAIT_OBJECT_0 + 1)
            result.cancelled = true;
        else
            result.timed_out = true;
        TerminateProcess(process_handle.get(), 1);
        WaitForSingleObject(process_handle.get(), INFINITE);
    }
    out_reader.join();
    err_reader.join();
    result.truncated = out_dropped || err_dropped;
    DWORD code = 0;
    if (!result.timed_out && !result.cancelled && GetExitCodeProcess(process_handle.get(), &code))
        result.exit_code = static_cast<int>(code);
    return result;
}

}  // namespace tarvelo::platform
