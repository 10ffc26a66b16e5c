#include <windows.h>
// After windows.h:
#include <aclapi.h>
#include <sddl.h>

#include <algorithm>
#include <memory>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/private_file.h"
#include "platform/windows_spawn.h"

namespace tarvelo::platform {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void throw_error(DWORD code) {
    throw std::system_error(static_cast<int>(code), std::system_category());
}

// The current user's security identifier, as the process token names it.
std::vector<unsigned char> current_user_sid() {
    Handle token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.out()))
        throw_error(GetLastError());
    DWORD size = 0;
    GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> buffer(size);
    if (size == 0 || !GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size))
        throw_error(GetLastError());
    const auto* user = reinterpret_cast<const TOKEN_USER*>(buffer.data());
    const DWORD length = GetLengthSid(user->User.Sid);
    std::vector<unsigned char> sid(length);
    if (!CopySid(length, sid.data(), user->User.Sid)) throw_error(GetLastError());
    return sid;
}

struct LocalFreer {
    void operator()(void* p) const { LocalFree(p); }
};

// A security descriptor whose protected access list gives the current user (and the system
// account) full access and nobody else anything (inherited by what a folder holds).
std::unique_ptr<void, LocalFreer> owner_only_descriptor(bool folder) {
    std::vector<unsigned char> sid = current_user_sid();
    wchar_t* text = nullptr;
    if (!ConvertSidToStringSidW(sid.data(), &text)) throw_error(GetLastError());
    // The system account keeps access, as on every private folder of a user.
    const std::wstring entry = folder ? L"(A;OICI;FA;;;" : L"(A;;FA;;;";
    const std::wstring sddl = L"D:P" + entry + L"SY)" + entry + text + L")";
    LocalFree(text);
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                              &descriptor, nullptr))
        throw_error(GetLastError());
    return std::unique_ptr<void, LocalFreer>(descriptor);
}

// Sets the descriptor's access list on an existing file or folder. Also after a creation that was
// given the same descriptor: not every implementation of the system honours it there (Wine
// keeps its defaults).
void apply_descriptor(const fs::path& path, PSECURITY_DESCRIPTOR descriptor) {
    if (!SetFileSecurityW(path.c_str(), DACL_SECURITY_INFORMATION, descriptor))
        throw_error(GetLastError());
}

}  // namespace

void make_private_folder(const fs::path& folder) {
    std::error_code ec;
    if (folder.has_parent_path()) fs::create_directories(folder.parent_path(), ec);
    auto descriptor = owner_only_descriptor(true);
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor.get(), FALSE};
    if (!CreateDirectoryW(folder.c_str(), &attributes)) {
        const DWORD error = GetLastError();
        if (error != ERROR_ALREADY_EXISTS) throw_error(error);
        const DWORD kind = GetFileAttributesW(folder.c_str());
        if (kind == INVALID_FILE_ATTRIBUTES) throw_error(GetLastError());
        if (!(kind & FILE_ATTRIBUTE_DIRECTORY) || (kind & FILE_ATTRIBUTE_REPARSE_POINT))
            throw_error(ERROR_DIRECTORY);
    }
    // Also an existing folder, in case an older version created it openly.
    apply_descriptor(folder, descriptor.get());
}

bool is_private_to_current_user(const fs::path& path) {
    PACL acl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                              nullptr, &acl, nullptr, &descriptor) != ERROR_SUCCESS)
        return false;
    std::unique_ptr<void, LocalFreer> owned(descriptor);
    // Inherited entries would stand in the list too, so the list alone decides.
    if (acl == nullptr) return false;
    std::vector<unsigned char> sid = current_user_sid();
    ACL_SIZE_INFORMATION sizes{};
    if (!GetAclInformation(acl, &sizes, sizeof sizes, AclSizeInformation)) return false;
    if (sizes.AceCount == 0) return false;
    for (DWORD i = 0; i < sizes.AceCount; ++i) {
        void* ace = nullptr;
        if (!GetAce(acl, i, &ace)) return false;
        const auto* header = static_cast<const ACE_HEADER*>(ace);
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) return false;
        auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
        PSID named = &allowed->SidStart;
        if (!EqualSid(named, sid.data()) && !IsWellKnownSid(named, WinLocalSystemSid)) return false;
    }
    return true;
}

PrivateFile::PrivateFile(fs::path path, std::string_view bytes) : path_(std::move(path)) {
    auto descriptor = owner_only_descriptor(false);
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor.get(), FALSE};
    Handle file(CreateFileW(path_.c_str(), GENERIC_WRITE, 0, &attributes, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.get() == INVALID_HANDLE_VALUE) {
        file.reset();
        throw_error(GetLastError());
    }
    auto fail = [&](DWORD code) {
        file.reset();
        DeleteFileW(path_.c_str());
        throw_error(code == 0 ? ERROR_WRITE_FAULT : code);
    };
    if (!SetFileSecurityW(path_.c_str(), DACL_SECURITY_INFORMATION, descriptor.get()))
        fail(GetLastError());
    std::size_t written = 0;
    while (written < bytes.size()) {
        DWORD n = 0;
        const DWORD chunk =
            static_cast<DWORD>(std::min<std::size_t>(bytes.size() - written, 1u << 20));
        if (!WriteFile(file.get(), bytes.data() + written, chunk, &n, nullptr) || n == 0)
            fail(GetLastError());
        written += n;
    }
    file.reset();
    // The claim: an open handle that lets the miner read (and rewrite) the file but lets nobody
    // delete it while this process lives.
    HANDLE claim =
        CreateFileW(path_.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (claim == INVALID_HANDLE_VALUE) fail(GetLastError());
    claim_ = claim;
}

PrivateFile::~PrivateFile() {
    CloseHandle(static_cast<HANDLE>(claim_));
    DeleteFileW(path_.c_str());
}

void remove_unclaimed_private_files(const fs::path& folder) {
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code entry_ec;
        if (!it->is_regular_file(entry_ec) || it->is_symlink(entry_ec)) continue;
        // Fails with a sharing violation while a claim is open.
        DeleteFileW(it->path().c_str());
    }
}

}  // namespace tarvelo::platform
