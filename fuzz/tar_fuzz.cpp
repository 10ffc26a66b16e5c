// A Linux miner archive: the first byte picks tar.gz or tar.xz, the rest is the file on disk,
// extracted safely into an empty folder. Nothing may land outside that folder, and nothing but
// plain files and folders inside it.
#include "common/errors.h"
#include "fuzz_support.h"
#include "miners/safe_tar.h"

#include <filesystem>

namespace fs = std::filesystem;
using namespace tarvelo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const auto compression = (data[0] & 1) == 0 ? TarCompression::Gzip : TarCompression::Xz;
    const fs::path root = fuzz::scratch_folder() / "tar";
    fs::remove_all(root);
    fs::create_directories(root / "out");
    const auto archive =
        fuzz::write_scratch_file("tar/archive.tar", fuzz::as_text(data + 1, size - 1));
    try {
        safe_extract_tar(archive, compression, root / "out", 16u << 20);
    } catch (const Error&) {
    }
    for (const auto& entry : fs::directory_iterator(root))
        if (entry.path().filename() != "out" && entry.path().filename() != "archive.tar")
            __builtin_trap();
    for (const auto& entry : fs::recursive_directory_iterator(root / "out")) {
        const auto status = fs::symlink_status(entry.path());
        if (!fs::is_regular_file(status) && !fs::is_directory(status)) __builtin_trap();
        const auto special = fs::perms::set_uid | fs::perms::set_gid | fs::perms::sticky_bit;
        if ((status.permissions() & special) != fs::perms::none) __builtin_trap();
    }
    return 0;
}
