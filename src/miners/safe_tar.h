#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <stop_token>

namespace tarvelo {

enum class TarCompression { Gzip, Xz };

// Most entries a miner archive may hold; the official ones hold a handful.
inline constexpr std::uint64_t MAX_TAR_ENTRIES = 10000;

// Unpacks a compressed tar archive into `destination` (an existing folder) under the ZIP path's
// rules: names that could land outside the folder (absolute, "..", drive letters, streams) and
// every entry that is not a plain file or folder (symbolic and hard links, devices, pipes) are
// refused with "Unsicherer Pfad im Miner-Paket: {name}". A tar has no directory of contents, so
// the declared sizes are added up entry by entry before each is written, and the unpacked stream
// as a whole (headers included), the number of entries and each entry's data are bounded too:
// a hostile archive ends at a limit instead of filling the disk or running for hours.
//
// Files keep their permission bits without set-user-ID, set-group-ID and sticky bits and
// without write permission for group and others (the owner may always read and write them);
// folders get the system's default. Each file is written
// to a temporary sibling and renamed into place when complete. Entries written before a refused
// one stay; the caller removes the folder. Entries named "provenance.json" are passed over. A
// requested stop ends the extraction between blocks with CancelledError; `entries_done` is told
// the number of entries handled so far.
void safe_extract_tar(const std::filesystem::path& archive, TarCompression compression,
                      const std::filesystem::path& destination, std::uint64_t max_extracted_bytes,
                      std::stop_token stop = {},
                      const std::function<void(std::uint64_t done)>& entries_done = {});

}  // namespace tarvelo
