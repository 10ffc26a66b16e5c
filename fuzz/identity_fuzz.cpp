// The installation ID in its file store and in the user registry store (registry.json on this
// platform). Whatever both hold, the result is a canonical ID.
#include "fuzz_support.h"
#include "state/installation_identity.h"

#include <cstdlib>
#include <filesystem>

using namespace tarvelo;

namespace {
constexpr std::string_view registry_key = "Software\\TarveloFuzz\\Identity";
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ::setenv("XDG_CONFIG_HOME", (fuzz::scratch_folder() / "config").c_str(), 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto parts = fuzz::split_parts(fuzz::as_text(data, size));
    (void)parse_installation_id(parts[0]);
    const auto file = fuzz::write_scratch_file("installation_id", parts[0]);
    const auto registry_folder = fuzz::scratch_folder() / "config" / "TarveloFuzz" / "Identity";
    std::filesystem::create_directories(registry_folder);
    std::filesystem::remove(registry_folder / "registry.json");
    if (parts.size() > 1)
        fuzz::write_scratch_file("config/TarveloFuzz/Identity/registry.json", parts[1]);
    const std::string id = get_or_create_installation_id(file, registry_key, "id");
    if (parse_installation_id(id) != id) __builtin_trap();
    return 0;
}
