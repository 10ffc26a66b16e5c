#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvelo {

// One validated coin of the catalog file.
struct CoinCatalogEntry {
    std::string coin;        // display name, trimmed
    std::string ticker;      // upper case
    std::string algo;        // case-folded, as miners expect it
    std::string test_miner;  // bare Windows executable file name

    // The ticker in lower case; the profile key of a coin that is not built in.
    std::string key() const;
};

inline constexpr std::string_view CATALOG_FILENAME = "coins.json";
inline constexpr std::size_t MAX_CATALOG_BYTES = 1048576;
inline constexpr std::size_t MAX_CATALOG_ENTRIES = 100;

// "coins.json" beside the executable when that is a regular file, else the shipped one in the
// resource folder (whether it exists or not). Looks at the file system on every call.
std::filesystem::path default_catalog_path();

// Loads and checks the catalog; throws CoinCatalogError with a German message. Results are cached
// per absolute path (the 8 most recently used); failures are not cached.
std::vector<CoinCatalogEntry> load_coin_catalog();
std::vector<CoinCatalogEntry> load_coin_catalog(const std::filesystem::path& path);
void clear_coin_catalog_cache();

// First entry whose ticker equals `ticker` after trimming and case folding of both. An empty
// `entries` searches the catalog at the default path (and passes its load failure on).
std::optional<CoinCatalogEntry> catalog_entry_by_ticker(
    std::string_view ticker, const std::vector<CoinCatalogEntry>& entries = {});

}  // namespace tarvelo
