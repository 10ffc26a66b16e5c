// A miner archive: the bytes as a file on disk, extracted safely into an empty folder. Nothing
// may land outside that folder.
#include "common/errors.h"
#include "fuzz_support.h"
#include "miners/safe_zip.h"

#include <filesystem>

namespace fs = std::filesystem;
using namespace tarvelo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fs::path root = fuzz::scratch_folder() / "zip";
    fs::remove_all(root);
    fs::create_directories(root / "out");
    const auto archive = fuzz::write_scratch_file("zip/archive.zip", fuzz::as_text(data, size));
    try {
        safe_extract_zip(archive, root / "out", 16u << 20);
    } catch (const Error&) {
    }
    for (const auto& entry : fs::directory_iterator(root))
        if (entry.path().filename() != "out" && entry.path().filename() != "archive.zip")
            __builtin_trap();
    return 0;
}
