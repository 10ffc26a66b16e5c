#include "platform/windows_spawn.h"

#include <system_error>
#include <vector>

namespace tarvelo::platform {

void throw_last_error(const std::string& what) {
    throw std::system_error(static_cast<int>(GetLastError()), std::system_category(), what);
}

Handle open_null_input() {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    Handle input(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                             OPEN_EXISTING, 0, nullptr));
    if (input.get() == INVALID_HANDLE_VALUE) throw_last_error("NUL");
    return input;
}

PROCESS_INFORMATION spawn_with_standard_handles(SpawnRequest& request,
                                                const std::string& failure_text) {
    HANDLE inherited[3] = {request.input, request.output, request.error};
    const DWORD inherited_count = request.error == request.output ? 2 : 3;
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
                                   inherited_count * sizeof(HANDLE), nullptr, nullptr))
        throw_last_error("UpdateProcThreadAttribute");

    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = request.input;
    startup.StartupInfo.hStdOutput = request.output;
    startup.StartupInfo.hStdError = request.error;
    startup.lpAttributeList = attributes;
    PROCESS_INFORMATION created{};
    if (!CreateProcessW(request.application, request.command_line.data(), nullptr, nullptr, TRUE,
                        CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT | request.extra_flags,
                        nullptr, request.folder, &startup.StartupInfo, &created))
        throw_last_error(failure_text);
    return created;
}

}  // namespace tarvelo::platform
