#include "miners/safe_tar.h"

#include "common/errors.h"
#include "miners/miner_provisioning.h"
#include "miners/provisioning_steps.h"
#include "miners/release_archive.h"
#include "miners/safe_zip.h"
#include "miners/zip_builder.h"
#include "support/error_text.h"
#include "support/temp_folder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <archive.h>
#include <archive_entry.h>

#include <cstdio>
#include <cstring>
#include <stop_token>

namespace tarvelo {
namespace {

namespace fs = std::filesystem;
using test::ArchiveEntry;
using test::read_text;
using test::TempFolder;

class SafeTarTest : public ::testing::TestWithParam<TarCompression> {
  protected:
    fs::path archive(const std::vector<ArchiveEntry>& entries) {
        const fs::path path = dir.path() / "paket.tar";
        test::write_tar(path, GetParam(), entries);
        return path;
    }
    void extract(const fs::path& tar, std::uint64_t limit = MAX_EXTRACTED_BYTES,
                 std::stop_token stop = {}) {
        safe_extract_tar(tar, GetParam(), out, limit, stop);
    }
    std::vector<std::string> unpacked() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::recursive_directory_iterator(out))
            names.push_back(entry.path().lexically_relative(out).generic_string());
        std::sort(names.begin(), names.end());
        return names;
    }
    static fs::perms mode_of(const fs::path& path) { return fs::status(path).permissions(); }

    TempFolder dir;
    fs::path out = [this] {
        fs::create_directories(dir.path() / "out");
        return dir.path() / "out";
    }();
};

TEST_P(SafeTarTest, UnpacksFilesAndFoldersWithTheirModesButNoSpecialBits) {
    extract(archive({ArchiveEntry::folder("xmrig-6.26.0"),
                     ArchiveEntry::program("xmrig-6.26.0/xmrig", "#!/bin/sh\n"),
                     {"xmrig-6.26.0/config.json", "{}", 0640},
                     {"./xmrig-6.26.0/SHA256SUMS", "sums", 0666},
                     {"xmrig-6.26.0/suid", "s", 04755},
                     {"xmrig-6.26.0/sgid", "g", 02775},
                     {"docs\\liesmich.txt", "hallo", 0},
                     {"xmrig-6.26.0/provenance.json", "{}"}}));
    EXPECT_EQ(unpacked(), (std::vector<std::string>{"docs", "docs/liesmich.txt", "xmrig-6.26.0",
                                                    "xmrig-6.26.0/SHA256SUMS",
                                                    "xmrig-6.26.0/config.json", "xmrig-6.26.0/sgid",
                                                    "xmrig-6.26.0/suid", "xmrig-6.26.0/xmrig"}));
    EXPECT_EQ(read_text(out / "xmrig-6.26.0" / "xmrig"), "#!/bin/sh\n");
    EXPECT_EQ(read_text(out / "docs" / "liesmich.txt"), "hallo");
    const struct {
        const char* name;
        unsigned mode;
    } modes[] = {{"xmrig-6.26.0/xmrig", 0755},      {"xmrig-6.26.0/config.json", 0640},
                 {"xmrig-6.26.0/SHA256SUMS", 0644}, {"xmrig-6.26.0/suid", 0755},
                 {"xmrig-6.26.0/sgid", 0755},       {"docs/liesmich.txt", 0600}};
    for (const auto& m : modes)
        EXPECT_EQ(mode_of(out / m.name), static_cast<fs::perms>(m.mode)) << m.name;
}

TEST_P(SafeTarTest, RefusesEveryEntryThatCouldLeaveTheFolderOrIsNoPlainFile) {
    const std::vector<std::pair<std::string, ArchiveEntry>> unsafe = {
        {"absolute", {"/tmp/evil.txt", "x"}},
        {"parent", {"../evil.txt", "x"}},
        {"inner parent", {"xmrig/../../evil.txt", "x"}},
        {"backslash parent", {"xmrig\\..\\..\\evil.txt", "x"}},
        {"drive letter", {"C:evil.txt", "x"}},
        {"nothing left", {"./", "x"}},
        {"symbolic link", ArchiveEntry::symbolic_link("link", "/etc/passwd")},
        {"relative symbolic link", ArchiveEntry::symbolic_link("link", "xmrig")},
        {"hard link", ArchiveEntry::hard_link("hard", "ok.txt")},
        {"device", ArchiveEntry::character_device("null")},
        {"pipe", ArchiveEntry::fifo("pipe")},
    };
    for (const auto& [label, entry] : unsafe) {
        SCOPED_TRACE(label);
        const auto tar = archive({{"ok.txt", "ok"}, entry});
        EXPECT_EQ(test::error_of<std::exception>([&] { extract(tar); }),
                  "Unsicherer Pfad im Miner-Paket: " + entry.name);
        EXPECT_EQ(unpacked(), std::vector<std::string>{"ok.txt"});
        fs::remove_all(out);
        fs::create_directory(out);
    }
    EXPECT_FALSE(fs::exists(dir.path() / "evil.txt"));
    EXPECT_FALSE(fs::exists("/tmp/evil.txt"));
}

TEST_P(SafeTarTest, DeclaredSizesMayReachTheLimitButNotPassIt) {
    // The second entry alone fits; the sum does not, so it is refused before anything of it is
    // written.
    const auto tar = archive({{"a.bin", std::string(300, 'a')}, {"b.bin", std::string(700, 'b')}});
    EXPECT_NO_THROW(extract(tar, 1000));
    fs::remove_all(out);
    fs::create_directory(out);
    EXPECT_EQ(test::error_of<std::exception>([&] { extract(tar, 999); }),
              "Das entpackte Miner-Paket überschreitet die Maximalgröße.");
    EXPECT_EQ(unpacked(), std::vector<std::string>{"a.bin"});
}

TEST_P(SafeTarTest, EndsAtTheEntryLimit) {
    // Installer records are passed over without touching the disk: only the count matters here.
    std::vector<ArchiveEntry> entries;
    for (std::uint64_t i = 0; i <= MAX_TAR_ENTRIES; ++i)
        entries.push_back({"d" + std::to_string(i) + "/provenance.json", "{}"});
    const auto tar = archive(entries);
    EXPECT_EQ(test::error_of<std::exception>([&] { extract(tar); }),
              "Das Miner-Paket enthält mehr als 10000 Einträge.");
}

TEST_P(SafeTarTest, BrokenArchivesFailWithAGermanSentence) {
    const auto tar = archive({{"xmrig", std::string(100000, 'x')}});
    std::string bytes = read_text(tar);
    dir.write("kurz.tar", bytes.substr(0, bytes.size() / 2));
    const char* kind = GetParam() == TarCompression::Gzip ? "tar.gz" : "tar.xz";
    EXPECT_THAT(test::error_of<std::exception>([&] { extract(dir.path() / "kurz.tar"); }),
                ::testing::StartsWith(std::string("Das Miner-Paket ist kein lesbares ") + kind +
                                      "-Archiv"));
    // A tar that is not compressed as its name says is refused, not read anyway.
    TempFolder plain;
    for (const std::optional<TarCompression> other_kind :
         {std::optional<TarCompression>{},
          std::optional(GetParam() == TarCompression::Gzip ? TarCompression::Xz
                                                           : TarCompression::Gzip)}) {
        const fs::path other = plain.path() / "anders.tar";
        test::write_tar(other, other_kind, {{"xmrig", "x"}});
        EXPECT_THAT(test::error_of<std::exception>([&] { extract(other); }),
                    ::testing::StartsWith(std::string("Das Miner-Paket ist kein lesbares ") + kind +
                                          "-Archiv"));
    }
    EXPECT_TRUE(fs::is_empty(out));
}

TEST_P(SafeTarTest, AStopEndsTheExtractionAndLeavesNoHalfFile) {
    const auto tar = archive({{"a.bin", std::string(3 << 20, 'a')}});
    std::stop_source stop;
    stop.request_stop();
    EXPECT_THROW(extract(tar, MAX_EXTRACTED_BYTES, stop.get_token()), CancelledError);
    EXPECT_TRUE(fs::is_empty(out));
}

TEST_P(SafeTarTest, FileFailuresNameTheEntryInGerman) {
    // A folder where the archive wants a file, and a file where it wants a folder.
    const auto tar = archive({ArchiveEntry::folder("x"), {"x", "data"}});
    EXPECT_THAT(test::error_of<std::exception>([&] { extract(tar); }),
                ::testing::StartsWith(
                    "Die Datei „x“ aus dem Miner-Paket konnte nicht geschrieben werden ("));
    fs::remove_all(out);
    fs::create_directory(out);
    const auto nested = archive({{"a", "data"}, {"a/b.txt", "data"}});
    EXPECT_THAT(
        test::error_of<std::exception>([&] { extract(nested); }),
        ::testing::StartsWith("Der Ordner „a“ aus dem Miner-Paket konnte nicht angelegt werden ("));
}

// One ustar header block of the given type for a body of `size` bytes.
std::string tar_header(const std::string& name, char type, std::size_t size) {
    std::string block(512, '\0');
    name.copy(block.data(), 99);
    std::snprintf(block.data() + 100, 8, "%07o", 0644u);
    std::snprintf(block.data() + 108, 8, "%07o", 0u);
    std::snprintf(block.data() + 116, 8, "%07o", 0u);
    std::snprintf(block.data() + 124, 12, "%011zo", size);
    std::snprintf(block.data() + 136, 12, "%011o", 0u);
    block[156] = type;
    std::memcpy(block.data() + 257,
                "ustar\0"
                "00",
                8);
    std::memset(block.data() + 148, ' ', 8);
    unsigned sum = 0;
    for (const char c : block) sum += static_cast<unsigned char>(c);
    std::snprintf(block.data() + 148, 8, "%06o", sum);
    return block;
}

// Header after header without any entry to write, 75 MB unpacked from a tiny file: it ends
// early (libarchive gives up on such chains, the bound on the unpacked stream stops the rest)
// with a German sentence, and nothing is written.
TEST_P(SafeTarTest, EndlessHeadersEndEarlyWithoutWritingAnything) {
    const std::string value(500000 - 20, 'x');
    std::string record = " comment=" + value + "\n";
    record = std::to_string(record.size() + 6) + record;  // the length counts its own digits
    std::string body = record + std::string((512 - record.size() % 512) % 512, '\0');
    std::string stream;
    for (int i = 0; i < 150; ++i) stream += tar_header("PaxHeader", 'x', record.size()) + body;
    stream += tar_header("xmrig", '0', 0) + std::string(1024, '\0');
    // The raw format writes the bytes as they are, only compressed.
    const fs::path path = dir.path() / "koepfe.tar";
    {
        ::archive* a = archive_write_new();
        archive_write_set_format_raw(a);
        if (GetParam() == TarCompression::Gzip)
            archive_write_add_filter_gzip(a);
        else
            archive_write_add_filter_xz(a);
        archive_write_open_filename(a, path.c_str());
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, "raw");
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_size(entry, static_cast<la_int64_t>(stream.size()));
        ASSERT_EQ(archive_write_header(a, entry), ARCHIVE_OK);
        ASSERT_EQ(archive_write_data(a, stream.data(), stream.size()),
                  static_cast<la_ssize_t>(stream.size()));
        archive_entry_free(entry);
        archive_write_close(a);
        archive_write_free(a);
    }
    ASSERT_LT(fs::file_size(path), 2u << 20);
    EXPECT_THAT(test::error_of<Error>([&] { extract(path, 1000); }),
                ::testing::AnyOf(::testing::StartsWith("Das Miner-Paket ist kein lesbares"),
                                 "Das entpackte Miner-Paket überschreitet die Maximalgröße."));
    EXPECT_TRUE(fs::is_empty(out));
}

INSTANTIATE_TEST_SUITE_P(GzipAndXz, SafeTarTest,
                         ::testing::Values(TarCompression::Gzip, TarCompression::Xz),
                         [](const auto& info) {
                             return info.param == TarCompression::Gzip ? "Gzip" : "Xz";
                         });

// The same German sentences from the ZIP path and the download steps.
TEST(FileFailureTest, ZipAndChecksumStepsNameTheUsersFilesInGerman) {
    TempFolder dir;
    fs::create_directory(dir.path() / "out");
    test::write_zip(dir.path() / "paket.zip", {{"a", "data"}, {"a/b.txt", "data"}});
    EXPECT_THAT(
        test::error_of<std::exception>([&] {
            safe_extract_zip(dir.path() / "paket.zip", dir.path() / "out", MAX_EXTRACTED_BYTES);
        }),
        ::testing::StartsWith("Der Ordner „a“ aus dem Miner-Paket konnte nicht angelegt werden ("));
    const fs::path missing = dir.path() / "fehlt.zip";
    EXPECT_EQ(test::error_of<std::exception>([&] { sha256_of_file(missing); }),
              "Die Datei „" + missing.string() +
                  "“ konnte nicht gelesen werden (No such file or directory).");
}

}  // namespace
}  // namespace tarvelo
