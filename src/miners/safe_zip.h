#pragma once

#include <cstdint>
#include <filesystem>

namespace tarvelo {

// Unpacks a ZIP archive into `destination` (an existing folder), entry by entry in
// central-directory order. Refuses, with the German message for each case, entry names that
// could land outside the folder (absolute, "..", drive letters, streams, symbolic links) and
// archives whose declared unpacked sizes add up to more than `max_extracted_bytes`. Each file is
// written to a temporary sibling first and only renamed into place once its CRC has been checked.
// Entries written before a refused one stay; the caller removes the folder.
void safe_extract_zip(const std::filesystem::path& archive,
                      const std::filesystem::path& destination, std::uint64_t max_extracted_bytes);

}  // namespace tarvelo
