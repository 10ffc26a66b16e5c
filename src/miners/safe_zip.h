#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <stop_token>

namespace tarvelo {

// Unpacks a ZIP archive into `destination` (an existing folder), entry by entry in
// central-directory order. Refuses, with the German message for each case, entry names that
// could land outside the folder (absolute, "..", drive letters, streams, symbolic links) and
// archives whose declared unpacked sizes add up to more than `max_extracted_bytes`. Each file is
// written to a temporary sibling first and only renamed into place once its CRC has been checked.
// Entries written before a refused one stay; the caller removes the folder.
// A later entry of the same name replaces the earlier one. Entries named "provenance.json" are
// passed over: that name is the installer's own record. A requested stop ends the extraction
// between blocks with CancelledError; `entries_done` is told after each entry.
void safe_extract_zip(
    const std::filesystem::path& archive, const std::filesystem::path& destination,
    std::uint64_t max_extracted_bytes, std::stop_token stop = {},
    const std::function<void(std::uint64_t done, std::uint64_t total)>& entries_done = {});

}  // namespace tarvelo
