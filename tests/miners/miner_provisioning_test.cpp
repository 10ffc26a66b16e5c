#include "miners/miner_provisioning.h"

#include "common/app_metadata.h"
#include "common/atomic_file.h"
#include "common/json_text.h"
#include "miners/miner_adapters.h"
#include "miners/provisioning_steps.h"
#include "miners/safe_zip.h"
#include "miners/zip_builder.h"
#include "support/error_text.h"
#include "support/temp_folder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <barrier>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <stop_token>
#include <thread>

namespace tarvelo {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;
using test::read_text;
using test::TempFolder;
using test::write_zip;
using test::ZipEntry;

// The Windows rows, whatever system the tests run on.
constexpr MinerPlatform WIN = MinerPlatform::Windows;
const MinerAdapter& windows_xmrig() { return get_adapter("xmrig", WIN); }

std::string sha256_hex(std::string_view bytes) {
    Sha256 hash;
    hash.update(bytes);
    return hash.hex_digest();
}

// ---------------------------------------------------------------------------------------------
// Safe extraction

class SafeZipTest : public ::testing::Test {
  protected:
    fs::path archive(const std::vector<ZipEntry>& entries) {
        const fs::path path = dir.path() / "paket.zip";
        write_zip(path, entries);
        return path;
    }
    void extract(const fs::path& zip, std::uint64_t limit = MAX_EXTRACTED_BYTES) {
        safe_extract_zip(zip, out, limit);
    }

    TempFolder dir;
    fs::path out = [this] {
        fs::create_directories(dir.path() / "out");
        return dir.path() / "out";
    }();
};

TEST_F(SafeZipTest, UnpacksNestedFoldersDotComponentsAndBackslashNames) {
    extract(archive({{"./xmrig-6.26.0/xmrig.exe", "MZ-exe"},
                     {"docs\\sub\\liesmich.txt", "hallo"},
                     ZipEntry::folder("leer/"),
                     {"a//b.txt", "b"}}));
    EXPECT_EQ(read_text(out / "xmrig-6.26.0" / "xmrig.exe"), "MZ-exe");
    EXPECT_EQ(read_text(out / "docs" / "sub" / "liesmich.txt"), "hallo");
    EXPECT_TRUE(fs::is_directory(out / "leer"));
    EXPECT_EQ(read_text(out / "a" / "b.txt"), "b");
}

TEST_F(SafeZipTest, RefusesNamesThatCouldLeaveTheFolder) {
    const std::vector<std::string> names = {"../evil.txt",
                                            "/etc/evil.txt",
                                            "\\xmrig.exe",
                                            "C:/Windows/evil.exe",
                                            "C:evil.exe",
                                            "xmrig/../../evil.txt",
                                            "xmrig/../inside.txt",
                                            "xmrig.exe:stream",
                                            "./",
                                            ".."};
    for (const auto& name : names) {
        SCOPED_TRACE(name);
        const auto zip = archive({{"ok.txt", "ok"}, {name, "boese"}});
        EXPECT_EQ(test::error_of<std::exception>([&] { extract(zip); }),
                  "Unsicherer Pfad im Miner-Paket: " + name);
    }
    EXPECT_FALSE(fs::exists(dir.path() / "evil.txt"));
}

TEST_F(SafeZipTest, RefusesSymbolicLinkEntries) {
    const auto zip = archive({ZipEntry::link("link", "/etc/passwd")});
    EXPECT_EQ(test::error_of<std::exception>([&] { extract(zip); }),
              "Unsicherer Pfad im Miner-Paket: link");
    EXPECT_FALSE(fs::exists(fs::symlink_status(out / "link")));
}

TEST_F(SafeZipTest, RefusesEntriesResolvedOutsideThroughAnExistingLink) {
    fs::create_directories(dir.path() / "outside");
    fs::create_directory_symlink(dir.path() / "outside", out / "weiter");
    const auto zip = archive({{"weiter/x.txt", "x"}});
    EXPECT_EQ(test::error_of<std::exception>([&] { extract(zip); }),
              "Pfad verlässt das Zielverzeichnis: weiter/x.txt");
    EXPECT_FALSE(fs::exists(dir.path() / "outside" / "x.txt"));
}

TEST_F(SafeZipTest, DeclaredSizesMayReachTheLimitButNotPassIt) {
    const auto zip = archive({{"a.bin", std::string(300, 'a')}, {"b.bin", std::string(700, 'b')}});
    EXPECT_NO_THROW(extract(zip, 1000));
    EXPECT_EQ(test::error_of<std::exception>([&] { extract(zip, 999); }),
              "Das entpackte Miner-Paket überschreitet die Maximalgröße.");
}

TEST_F(SafeZipTest, CorruptedEntryFailsAndLeavesNoFileBehind) {
    const std::string data = "Dies ist der Inhalt der Miner-Datei.";
    const auto zip = archive({ZipEntry::uncompressed("xmrig.exe", data)});
    std::string bytes = read_text(zip);
    const auto at = bytes.find(data);
    ASSERT_NE(at, std::string::npos);
    bytes[at + 5] ^= 0x20;
    dir.write("paket.zip", bytes);
    const std::string message = test::error_of<std::exception>([&] { extract(zip); });
    EXPECT_THAT(message,
                ::testing::StartsWith(
                    "Der Eintrag xmrig.exe im Miner-Paket konnte nicht entpackt werden: "));
    EXPECT_THAT(message, ::testing::HasSubstr("CRC"));
    EXPECT_TRUE(fs::is_empty(out));
}

TEST_F(SafeZipTest, ANonZipFileFailsWithAGermanSentence) {
    const auto path = dir.write("kaputt.zip", "kein zip");
    EXPECT_THAT(test::error_of<std::exception>([&] { extract(path); }),
                ::testing::StartsWith("Das Miner-Paket ist kein lesbares ZIP-Archiv: "));
}

TEST_F(SafeZipTest, LaterEntryOfTheSameNameReplacesTheEarlierOne) {
    const auto zip = archive({{"bin/xmrig.exX", "alt"}, {"bin/xmrig.exe", "neu"}});
    test::patch_zip(zip, "bin/xmrig.exX", "bin/xmrig.exe");
    extract(zip);
    EXPECT_EQ(read_text(out / "bin" / "xmrig.exe"), "neu");
}

TEST_F(SafeZipTest, EntryHoldingMoreThanItDeclaresStopsAtTheDeclaredSize) {
    const auto zip = archive({{"xmrig.exe", std::string(200000, 'x')}});
    test::declare_unpacked_size(zip, 10);
    EXPECT_EQ(test::error_of<std::exception>([&] { extract(zip); }),
              "Der Eintrag xmrig.exe im Miner-Paket ist größer als angegeben.");
    EXPECT_TRUE(fs::is_empty(out));
}

TEST_F(SafeZipTest, ShippedProvenanceRecordsAreNotUnpacked) {
    extract(archive({{"provenance.json", "{}"},
                     {"xmrig-6.26.0/Provenance.JSON", "{}"},
                     {"xmrig-6.26.0/provenance.json.", "{}"},
                     {"xmrig-6.26.0/xmrig.exe", "MZ"}}));
    EXPECT_EQ(read_text(out / "xmrig-6.26.0" / "xmrig.exe"), "MZ");
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(out))
        names.push_back(entry.path().lexically_relative(out).generic_string());
    EXPECT_THAT(names, ::testing::UnorderedElementsAre("xmrig-6.26.0", "xmrig-6.26.0/xmrig.exe"));
}

// ---------------------------------------------------------------------------------------------
// Building blocks

TEST(ProvisioningStepsTest, DownloadAddressesMustStayBelowTheRepositoryPrefix) {
    const std::string prefix = "https://github.com/xmrig/xmrig/releases/download/";
    const std::vector<std::pair<std::string, bool>> cases = {
        {"v6.26.0/xmrig-6.26.0-windows-x64.zip", true},
        {"v6.26.0/..x.zip", true},
        {"v6.26.0/x..zip", true},
        {"../../../../someone/else/releases/download/v1/x.zip", false},
        {"v1/../../../../someone/else/releases/download/v1/x.zip", false},
        {"v1/./x.zip", false},
        {"v1/%2e%2e/%2E%2E/x.zip", false},
        {"v1/.%2e/x.zip", false},
        {"v1/%2e/x.zip", false},
        {"v1/..%2f..%2fx.zip", false},
        {"v1/%252e%252e/x.zip", false},
        {"v1\\..\\x.zip", false},
        {"v1/x.zip?/../..", false},
        {"..", false},
    };
    for (const auto& [rest, accepted] : cases) {
        SCOPED_TRACE(rest);
        EXPECT_EQ(stays_below_prefix(prefix + rest, prefix), accepted);
    }
    EXPECT_FALSE(stays_below_prefix("https://github.com/xmrig/xmrig/releases/x.zip", prefix));
}

TEST(ProvisioningStepsTest, ConcurrentMovesIntoPlaceEndWithOneIntactFolder) {
    // Two runs that finish at the same moment; each round starts from a missing or a broken
    // release folder. The loser must keep the winner's folder, not fail or delete it.
    TempFolder dir;
    const fs::path release = dir.path() / "v1";
    const auto intact = [&] { return fs::is_regular_file(release / "xmrig.exe"); };
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        if (round % 2 == 1) dir.write("v1/kaputt.txt", "");
        std::vector<fs::path> partials;
        for (int i = 0; i < 2; ++i) {
            partials.push_back(dir.path() / ("v1.partial-" + std::to_string(i)));
            for (int f = 0; f < 20; ++f)
                dir.write(partials.back().filename() / ("f" + std::to_string(f)), "data");
            dir.write(partials.back().filename() / "xmrig.exe", std::to_string(i));
        }
        std::barrier start(2);
        std::vector<std::string> errors(2);
        std::vector<std::thread> runs;
        for (int i = 0; i < 2; ++i) {
            runs.emplace_back([&, i] {
                start.arrive_and_wait();
                try {
                    move_release_into_place(partials[i], release, intact);
                } catch (const std::exception& e) {
                    errors[i] = e.what();
                }
            });
        }
        for (auto& run : runs) run.join();
        EXPECT_EQ(errors, (std::vector<std::string>{"", ""}));
        EXPECT_TRUE(intact());
        EXPECT_FALSE(fs::exists(release / "kaputt.txt"));
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir.path()))
            names.push_back(entry.path().filename().string());
        EXPECT_THAT(names, ::testing::ElementsAre("v1"));
        fs::remove_all(release);
    }
}

TEST(ProvisioningStepsTest, SafeReleaseTags) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"v6.26.0", "v6.26.0"}, {"3.30", "3.30"},   {"feature/x y", "feature_x_y"},
        {"v1ä", "v1_"},         {"", "release"},    {".", "release"},
        {"..", "release"},      {"...", "release"}, {"../x", ".._x"}};
    for (const auto& [tag, expected] : cases) {
        SCOPED_TRACE(tag);
        EXPECT_EQ(safe_release_tag(tag), expected);
    }
}

TEST(ProvisioningStepsTest, ManifestLookupReadsRealSumsAndBothModes) {
    const std::string real = read_text(test::fixture_path("xmrig_SHA256SUMS_v6.26.0.txt"));
    EXPECT_EQ(manifest_sha256(real, "xmrig-6.26.0-windows-x64.zip"),
              "bba8097cb37d9b458a1cb1137876b27cde6740d17fe4ccbc086ba07d87d9e147");
    EXPECT_EQ(manifest_sha256(real, "XMRIG-6.26.0-windows-x64.zip"), "");
    EXPECT_EQ(manifest_sha256(real, "windows-x64.zip"), "");

    const std::string mixed =
        "ABCDEF  paket.zip\r\n"
        "  only-one-field\n"
        "111 **paket.zip\n";
    EXPECT_EQ(manifest_sha256(mixed, "paket.zip"), "abcdef");  // first matching line wins
    EXPECT_EQ(manifest_sha256("\n\n", "paket.zip"), "");
}

TEST(ProvisioningStepsTest, TimestampsInUtcWithOptionalMicroseconds) {
    using namespace std::chrono;
    const sys_days day = year{2026} / December / 15;
    EXPECT_EQ(iso_utc_timestamp(day + 11h + 19min + 5s), "2026-12-15T11:19:05+00:00");
    EXPECT_EQ(iso_utc_timestamp(day + 1s + 4200us), "2026-12-15T00:00:01.004200+00:00");
}

TEST(ProvisioningStepsTest, ExecutableChoicePrefersNamesThenWalkOrder) {
    TempFolder dir;
    dir.write("b/xmrig.exe", "");
    dir.write("a/z/xmrig.exe", "");
    dir.write("a/xmrig-notls.exe", "");
    EXPECT_EQ(choose_miner_executable(get_adapter("xmrig", WIN), dir.path()),
              fs::path("a") / "z" / "xmrig.exe");
    dir.write("XMRIG.EXE", "");  // a folder's files come before its sub-folders
    EXPECT_EQ(choose_miner_executable(get_adapter("xmrig", WIN), dir.path()),
              fs::path("XMRIG.EXE"));

    TempFolder cpu;
    cpu.write("cpuminer-avx2.exe", "");
    cpu.write("builds/cpuminer-sse2.exe", "");
    EXPECT_EQ(choose_miner_executable(get_adapter("cpuminer", WIN), cpu.path()),
              fs::path("builds") / "cpuminer-sse2.exe");
}

TEST(ProvisioningStepsTest, ExecutableChoiceNeedsOneClearCandidate) {
    TempFolder dir;
    dir.write("cpuminer-zen4.exe", "");
    dir.write("cpuminer-zen4.txt", "");
    EXPECT_EQ(choose_miner_executable(get_adapter("cpuminer", WIN), dir.path()),
              fs::path("cpuminer-zen4.exe"));
    dir.write("cpuminer-zen5.exe", "");
    EXPECT_EQ(test::error_of<std::exception>(
                  [&] { choose_miner_executable(get_adapter("cpuminer", WIN), dir.path()); }),
              "cpuminer-opt: Keine eindeutig unterstützte Miner-EXE gefunden.");
    TempFolder none;
    none.write("start.bat", "");
    EXPECT_EQ(test::error_of<std::exception>(
                  [&] { choose_miner_executable(get_adapter("gminer", WIN), none.path()); }),
              "GMiner: Keine eindeutig unterstützte Miner-EXE gefunden.");
}

// ---------------------------------------------------------------------------------------------
// A GitHub on loopback: release replies and downloads under /api and /web.

class FakeGitHub {
  public:
    struct Reply {
        int status = 200;
        std::string body;
        std::size_t streamed_bytes = 0;  // > 0: send this many zero bytes instead of `body`
        std::chrono::milliseconds delay{0};
        std::chrono::milliseconds chunk_delay{0};  // > 0: `body` trickles in 1 KiB chunks
    };

    FakeGitHub() {
        server_.Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
            Reply reply;
            {
                std::lock_guard<std::mutex> hold(mutex_);
                ++hits_[request.path];
                headers_[request.path] = request.headers;
                const auto it = replies_.find(request.path);
                if (it == replies_.end()) {
                    response.status = 404;
                    response.set_content("{\"message\": \"Not Found\"}", "application/json");
                    return;
                }
                reply = it->second;
            }
            std::this_thread::sleep_for(reply.delay);
            response.status = reply.status;
            if (reply.chunk_delay.count() > 0) {
                response.set_content_provider(
                    reply.body.size(), "application/octet-stream",
                    [this, reply](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                        std::this_thread::sleep_for(reply.chunk_delay);
                        if (!server_.is_running()) return false;
                        const std::size_t n = std::min<std::size_t>(length, 1024);
                        return sink.write(reply.body.data() + offset, n);
                    });
            } else if (reply.streamed_bytes > 0) {
                response.set_content_provider(
                    reply.streamed_bytes, "application/octet-stream",
                    [](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                        static const std::string zeros(1 << 16, '\0');
                        (void)offset;
                        sink.write(zeros.data(), std::min(length, zeros.size()));
                        return true;
                    });
            } else {
                response.set_content(reply.body, "application/octet-stream");
            }
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~FakeGitHub() {
        server_.stop();
        thread_.join();
    }

    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
    void serve(const std::string& path, Reply reply) {
        std::lock_guard<std::mutex> hold(mutex_);
        replies_[path] = std::move(reply);
    }
    int hits(const std::string& path) {
        std::lock_guard<std::mutex> hold(mutex_);
        return hits_[path];
    }
    int total_hits() {
        std::lock_guard<std::mutex> hold(mutex_);
        int total = 0;
        for (const auto& [path, count] : hits_) total += count;
        return total;
    }
    httplib::Headers headers(const std::string& path) {
        std::lock_guard<std::mutex> hold(mutex_);
        return headers_[path];
    }

  private:
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
    std::mutex mutex_;
    std::map<std::string, Reply> replies_;
    std::map<std::string, int> hits_;
    std::map<std::string, httplib::Headers> headers_;
};

constexpr const char* kAsset = "xmrig-6.26.0-windows-x64.zip";
constexpr const char* kLatestPath = "/api/repos/xmrig/xmrig/releases/latest";
constexpr const char* kDownloads = "/web/xmrig/xmrig/releases/download/v6.26.0/";

// 2026-03-01 09:30:05.25 UTC, the time the test's clock reports.
const std::chrono::system_clock::time_point INSTALLED_AT =
    std::chrono::sys_days{std::chrono::year{2026} / 3 / 1} + std::chrono::hours{9} +
    std::chrono::minutes{30} + std::chrono::milliseconds{5250};

class ProvisioningTest : public ::testing::Test {
  protected:
    ProvisioningTest() {
        context.services = ServiceAddresses(
            {{"github_api", github.base() + "/api"}, {"github_web", github.base() + "/web"}});
        context.clock = [] { return INSTALLED_AT; };
    }

    // The recorded release, its addresses moved to the loopback server; the Windows archive gets
    // the given size and no digest.
    ordered_json release_reply(std::uint64_t archive_size) {
        ordered_json reply = ordered_json::parse(
            read_text(test::fixture_path("github_release_xmrig_v6.26.0_RECONSTRUCTED.json")));
        for (auto& asset : reply["assets"]) {
            std::string url = asset["browser_download_url"];
            url.replace(0, std::string("https://github.com").size(), github.base() + "/web");
            asset["browser_download_url"] = url;
            if (asset["name"] == kAsset) {
                asset["size"] = archive_size;
                asset.erase("digest");
            }
        }
        return reply;
    }
    static ordered_json& asset_named(ordered_json& reply, const std::string& name) {
        for (auto& asset : reply["assets"])
            if (asset["name"] == name) return asset;
        throw std::logic_error("asset missing: " + name);
    }
    static ordered_json without_manifest(ordered_json reply) {
        auto& assets = reply["assets"];
        for (auto it = assets.begin(); it != assets.end();)
            it = (*it)["name"] == "SHA256SUMS" ? assets.erase(it) : it + 1;
        return reply;
    }
    void publish(const ordered_json& reply) { github.serve(kLatestPath, {200, reply.dump()}); }

    // An archive shaped like the real one, served for download; returns its bytes.
    std::string publish_archive(const std::vector<ZipEntry>& entries = default_entries()) {
        const fs::path zip = dir.path() / "built.zip";
        write_zip(zip, entries);
        std::string bytes = read_text(zip);
        github.serve(std::string(kDownloads) + kAsset, {200, bytes});
        return bytes;
    }
    static std::vector<ZipEntry> default_entries() {
        return {ZipEntry::folder("xmrig-6.26.0/"),
                {"xmrig-6.26.0/xmrig.exe", "MZ fake xmrig"},
                {"xmrig-6.26.0/config.json", "{}"},
                {"xmrig-6.26.0/WinRing0x64.sys", "driver"}};
    }
    // The recorded SHA256SUMS with the Windows line naming our archive.
    void publish_manifest(const std::string& archive_bytes) {
        std::string manifest = read_text(test::fixture_path("xmrig_SHA256SUMS_v6.26.0.txt"));
        const std::string real = "bba8097cb37d9b458a1cb1137876b27cde6740d17fe4ccbc086ba07d87d9e147";
        manifest.replace(manifest.find(real), real.size(), sha256_hex(archive_bytes));
        github.serve(std::string(kDownloads) + "SHA256SUMS", {200, manifest});
    }

    ProvisioningResult provision(std::vector<Progress>* progress = nullptr,
                                 const std::optional<ReleaseInfo>& release = std::nullopt,
                                 std::stop_token stop = {}) {
        return provision_miner(
            context, windows_xmrig(), miners,
            [progress](const Progress& step) {
                if (progress) progress->push_back(step);
            },
            5.0, release, stop);
    }
    // The phases in the order they were first reported.
    static std::vector<ProgressPhase> phases(const std::vector<Progress>& progress) {
        std::vector<ProgressPhase> out;
        for (const auto& step : progress)
            if (out.empty() || out.back() != step.phase) out.push_back(step.phase);
        return out;
    }
    static std::vector<Progress> of_phase(const std::vector<Progress>& progress,
                                          ProgressPhase phase) {
        std::vector<Progress> out;
        for (const auto& step : progress)
            if (step.phase == phase) out.push_back(step);
        return out;
    }
    std::vector<std::string> names_in(const fs::path& folder) {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    std::vector<std::string> leftovers_in(const fs::path& folder) {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder)) {
            const std::string name = entry.path().filename().string();
            if (name.find(".partial-") != std::string::npos ||
                name.find(".tmp") != std::string::npos)
                names.push_back(name);
        }
        return names;
    }

    TempFolder dir;
    FakeGitHub github;
    // Only the services and the clock matter here; the data folder is never read.
    AppContext context;
    fs::path miners = dir.path() / "miners";
};

TEST_F(ProvisioningTest, InstallsWithSha256SumsAndRecordsWhereItCameFrom) {
    const std::string archive = publish_archive();
    publish(release_reply(archive.size()));
    publish_manifest(archive);

    std::vector<Progress> progress;
    const ProvisioningResult result = provision(&progress);

    const fs::path root = fs::canonical(miners);
    const fs::path release_folder = root / "xmrig" / "v6.26.0";
    EXPECT_EQ(result.adapter_key, "xmrig");
    EXPECT_EQ(result.tag, "v6.26.0");
    EXPECT_EQ(result.executable, (release_folder / "xmrig-6.26.0" / "xmrig.exe").string());
    EXPECT_EQ(result.archive_sha256, sha256_hex(archive));
    EXPECT_TRUE(result.checksum_verified);
    EXPECT_EQ(result.checksum_source, "SHA256SUMS aus demselben offiziellen GitHub-Release");
    EXPECT_EQ(result.provenance_file, (release_folder / "provenance.json").string());
    using P = ProgressPhase;
    EXPECT_THAT(phases(progress),
                ::testing::ElementsAre(P::Connecting, P::Downloading, P::Verifying, P::Extracting,
                                       P::Installing));
    const auto downloading = of_phase(progress, P::Downloading);
    EXPECT_EQ(downloading.back().done, archive.size());
    EXPECT_EQ(downloading.back().total, archive.size());
    const auto extracting = of_phase(progress, P::Extracting);
    EXPECT_EQ(extracting.back().done, 4u);
    EXPECT_EQ(extracting.back().total, 4u);

    EXPECT_EQ(read_text(release_folder / "xmrig-6.26.0" / "WinRing0x64.sys"), "driver");
    EXPECT_EQ(read_text(root / ".downloads" / kAsset), archive);
    EXPECT_TRUE(leftovers_in(root / "xmrig").empty());

    const std::string provenance_text = read_text(release_folder / "provenance.json");
    ASSERT_EQ(provenance_text.back(), '\n');
    const auto provenance = ordered_json::parse(provenance_text);
    std::vector<std::string> keys;
    for (const auto& [key, value] : provenance.items()) keys.push_back(key);
    EXPECT_THAT(keys, ::testing::ElementsAre(
                          "schema", "adapter", "miner", "github_repo", "project_url", "tag",
                          "asset_name", "asset_url", "archive_sha256", "checksum_verified",
                          "checksum_source", "installed_at_utc", "executable_relative"));
    EXPECT_EQ(provenance["schema"], "kelbrand.miner-provenance.v1");
    EXPECT_EQ(provenance["miner"], "XMRig");
    EXPECT_EQ(provenance["project_url"], "https://github.com/xmrig/xmrig");
    EXPECT_EQ(provenance["asset_url"], github.base() + kDownloads + kAsset);
    EXPECT_EQ(provenance["checksum_verified"], true);
    EXPECT_EQ(provenance["executable_relative"], (fs::path("xmrig-6.26.0") / "xmrig.exe").string());
    EXPECT_EQ(provenance["installed_at_utc"], "2026-03-01T09:30:05.250000+00:00");

    const ordered_json pointer{{"adapter_key", "xmrig"},
                               {"tag", "v6.26.0"},
                               {"executable", result.executable},
                               {"archive_sha256", result.archive_sha256},
                               {"checksum_verified", true},
                               {"checksum_source", result.checksum_source},
                               {"provenance_file", result.provenance_file}};
    EXPECT_EQ(read_text(root / "xmrig" / "current.json"), json_text(pointer) + "\n");
    EXPECT_EQ(installed_miner_path("xmrig", miners), fs::path(result.executable));
    EXPECT_EQ(read_provenance_for_executable(result.executable), provenance);

    for (const std::string& path : {std::string(kLatestPath), std::string(kDownloads) + kAsset,
                                    std::string(kDownloads) + "SHA256SUMS"}) {
        SCOPED_TRACE(path);
        const auto headers = github.headers(path);
        const auto header = [&](const char* name) {
            const auto it = headers.find(name);
            return it == headers.end() ? std::string() : it->second;
        };
        EXPECT_EQ(header("Accept"), "application/vnd.github+json");
        EXPECT_EQ(header("User-Agent"), "Tarvelo/" + std::string(VERSION));
        EXPECT_EQ(header("X-GitHub-Api-Version"), "2022-11-28");
    }
}

TEST_F(ProvisioningTest, IntactInstallationIsReusedWithoutNetwork) {
    const std::string archive = publish_archive();
    publish(without_manifest(release_reply(archive.size())));
    const ReleaseInfo release = fetch_latest_release(context, windows_xmrig(), 5.0);
    const ProvisioningResult first = provision(nullptr, release);
    const int requests = github.total_hits();

    fs::remove(fs::canonical(miners) / "xmrig" / "current.json");
    std::vector<Progress> progress;
    const ProvisioningResult again = provision(&progress, release);
    EXPECT_EQ(github.total_hits(), requests);
    EXPECT_TRUE(progress.empty());
    EXPECT_EQ(again.executable, first.executable);
    EXPECT_EQ(again.archive_sha256, first.archive_sha256);
    EXPECT_FALSE(again.checksum_verified);
    EXPECT_EQ(again.checksum_source, "Keine separate Upstream-Prüfsumme verfügbar");
    EXPECT_EQ(installed_miner_path("xmrig", miners), fs::path(first.executable));
}

TEST_F(ProvisioningTest, DeletedExecutableIsReinstalledFromTheKeptArchive) {
    const std::string archive = publish_archive();
    publish(without_manifest(release_reply(archive.size())));
    const ReleaseInfo release = fetch_latest_release(context, windows_xmrig(), 5.0);
    const ProvisioningResult first = provision(nullptr, release);
    const fs::path stray = fs::path(first.executable).parent_path() / "alt.txt";
    std::ofstream(stray) << "alt";

    fs::remove(first.executable);
    EXPECT_EQ(installed_miner_path("xmrig", miners), fs::path());
    const int downloads = github.hits(std::string(kDownloads) + kAsset);

    std::vector<Progress> progress;
    const ProvisioningResult second = provision(&progress, release);
    EXPECT_EQ(github.hits(std::string(kDownloads) + kAsset), downloads);
    using P = ProgressPhase;
    EXPECT_THAT(phases(progress),
                ::testing::ElementsAre(P::Verifying, P::Extracting, P::Installing));
    EXPECT_EQ(of_phase(progress, P::Verifying).back().done, archive.size());
    EXPECT_EQ(of_phase(progress, P::Verifying).back().total, archive.size());
    EXPECT_TRUE(fs::is_regular_file(second.executable));
    EXPECT_FALSE(fs::exists(stray));  // the old release folder was replaced as a whole
}

// What killed installations left behind goes at the next installation once it is stale; what
// may still be in use, or is no leftover of this adapter, stays.
TEST_F(ProvisioningTest, NextInstallationSweepsLeftoversOfKilledOnes) {
    struct Case {
        fs::path path;
        bool folder;
        bool old;
        bool removed;
    };
    const fs::path downloads = miners / ".downloads";
    const fs::path adapter = miners / "xmrig";
    const std::string hex32(32, 'a');
    const std::vector<Case> cases = {
        {downloads / ("." + std::string(kAsset) + ".0123456789abcdef.tmp"), false, true, true},
        {downloads / ("." + std::string(kAsset) + ".fedcba9876543210.tmp"), false, false, false},
        {downloads / ".t-rex-0.26.8-win.zip.0123456789abcdef.tmp", false, true, false},
        {adapter / ("v6.26.0.partial-" + hex32), true, true, true},
        {adapter / ("v6.25.0.old-" + hex32), true, true, true},
        {adapter / ("v6.25.0.partial-" + hex32), true, false, false},
        {adapter / ("v6.25.0.partial-" + std::string(31, 'a')), true, true, false},
        {adapter / "v6.25.0", true, true, false},
    };
    const auto stale =
        fs::file_time_type::clock::now() - STALE_TEMPORARY_AGE - std::chrono::minutes(1);
    for (const auto& c : cases) {
        if (c.folder) {
            fs::create_directories(c.path / "xmrig-6.26.0");
            std::ofstream(c.path / "xmrig-6.26.0" / "xmrig.exe") << "MZ half";
        } else {
            fs::create_directories(c.path.parent_path());
            std::ofstream(c.path) << "half a download";
        }
        if (c.old) fs::last_write_time(c.path, stale);
    }
    const std::string archive = publish_archive();
    publish(without_manifest(release_reply(archive.size())));
    provision();
    for (const auto& c : cases) EXPECT_EQ(fs::exists(c.path), !c.removed) << c.path;
}

// A kept archive of the announced size that fails its digest is removed, so the next attempt
// downloads it again instead of failing for ever.
TEST_F(ProvisioningTest, KeptArchiveFailingItsDigestIsDownloadedAgain) {
    const std::string archive = publish_archive();
    ordered_json reply = release_reply(archive.size());
    asset_named(reply, kAsset)["digest"] = "sha256:" + sha256_hex(archive);
    publish(reply);
    const fs::path kept = miners / ".downloads" / kAsset;
    fs::create_directories(kept.parent_path());
    std::ofstream(kept, std::ios::binary) << std::string(archive.size(), 'x');
    EXPECT_EQ(test::error_of<std::exception>([&] { provision(); }),
              "Die von GitHub gemeldete SHA-256-Prüfsumme stimmt nicht.");
    EXPECT_FALSE(fs::exists(kept));
    EXPECT_EQ(github.hits(std::string(kDownloads) + kAsset), 0);
    const ProvisioningResult result = provision();
    EXPECT_EQ(github.hits(std::string(kDownloads) + kAsset), 1);
    EXPECT_TRUE(result.checksum_verified);
    EXPECT_EQ(read_text(kept), archive);
}

TEST_F(ProvisioningTest, GitHubDigestIsUsedInsteadOfTheManifest) {
    const std::string archive = publish_archive();
    ordered_json reply = release_reply(archive.size());
    std::string upper = sha256_hex(archive);
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    asset_named(reply, kAsset)["digest"] = "SHA256: " + upper;
    publish(reply);

    const ProvisioningResult result = provision();
    EXPECT_TRUE(result.checksum_verified);
    EXPECT_EQ(result.checksum_source, "GitHub-Asset-Digest");
    EXPECT_EQ(github.hits(std::string(kDownloads) + "SHA256SUMS"), 0);
}

TEST_F(ProvisioningTest, OtherDigestAlgorithmsFallBackToTheManifestOrToNoChecksum) {
    const std::string archive = publish_archive();
    ordered_json reply = release_reply(archive.size());
    asset_named(reply, kAsset)["digest"] = "sha512:abcdef";
    publish(reply);
    publish_manifest(archive);
    EXPECT_EQ(provision().checksum_source, "SHA256SUMS aus demselben offiziellen GitHub-Release");

    fs::remove_all(miners);
    publish(without_manifest(reply));
    const ProvisioningResult result = provision();
    EXPECT_FALSE(result.checksum_verified);
    EXPECT_EQ(result.checksum_source, "Keine separate Upstream-Prüfsumme verfügbar");
}

TEST_F(ProvisioningTest, ReleaseLookupRefusals) {
    struct Case {
        std::string label;
        std::function<void(ordered_json&)> change;
        std::string message;  // empty: accepted
    };
    const std::string foreign = "/web/someone/xmrig/releases/download/v6.26.0/";
    const std::vector<Case> cases = {
        {"no tag", [](ordered_json& r) { r.erase("tag_name"); },
         "XMRig: GitHub-Release ohne Versionskennung."},
        {"blank tag", [](ordered_json& r) { r["tag_name"] = "  "; },
         "XMRig: GitHub-Release ohne Versionskennung."},
        {"second archive",
         [](ordered_json& r) {
             r["assets"].push_back({{"name", "XMRIG-6.26.1-WINDOWS-X64.ZIP"}, {"size", 10}});
         },
         "XMRig: Das erwartete Windows-Paket wurde nicht eindeutig gefunden."},
        {"no archive", [](ordered_json& r) { r["assets"] = ordered_json::array(); },
         "XMRig: Das erwartete Windows-Paket wurde nicht eindeutig gefunden."},
        {"size at limit", [](ordered_json& r) { asset_named(r, kAsset)["size"] = 167772160; }, ""},
        {"size above limit", [](ordered_json& r) { asset_named(r, kAsset)["size"] = 167772161; },
         "XMRig: Unplausible Paketgröße von 167772161 Bytes."},
        {"size zero", [](ordered_json& r) { asset_named(r, kAsset)["size"] = 0; },
         "XMRig: Unplausible Paketgröße von 0 Bytes."},
        {"size missing", [](ordered_json& r) { asset_named(r, kAsset).erase("size"); },
         "XMRig: Unplausible Paketgröße von 0 Bytes."},
        {"foreign archive",
         [&](ordered_json& r) {
             asset_named(r, kAsset)["browser_download_url"] = github.base() + foreign + kAsset;
         },
         "XMRig: Das Paket verweist nicht auf das offizielle Repository."},
        {"foreign checksum",
         [&](ordered_json& r) {
             asset_named(r, "SHA256SUMS")["browser_download_url"] =
                 github.base() + foreign + "SHA256SUMS";
         },
         "XMRig: Die Prüfsumme verweist nicht auf das offizielle Repository."},
        {"archive through dot segments",
         [&](ordered_json& r) {
             asset_named(r, kAsset)["browser_download_url"] =
                 github.base() + kDownloads + "../../../../someone/else/releases/download/v1/" +
                 kAsset;
         },
         "XMRig: Das Paket verweist nicht auf das offizielle Repository."},
        {"checksum through encoded dot segments",
         [&](ordered_json& r) {
             asset_named(r, "SHA256SUMS")["browser_download_url"] =
                 github.base() + kDownloads + "%2e%2e/%2E%2E/../../someone/else/SHA256SUMS";
         },
         "XMRig: Die Prüfsumme verweist nicht auf das offizielle Repository."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ordered_json reply = release_reply(1234);
        c.change(reply);
        publish(reply);
        const std::string error = test::error_of<std::exception>(
            [this] { fetch_latest_release(context, windows_xmrig(), 5.0); });
        EXPECT_EQ(error, c.message.empty() ? "(kein Fehler)" : c.message);
    }
}

TEST_F(ProvisioningTest, ReleaseLookupFindsTheChecksumAssetIgnoringCaseOnly) {
    ordered_json reply = release_reply(1234);
    asset_named(reply, kAsset)["digest"] = "sha256:00ff";
    asset_named(reply, "SHA256SUMS")["name"] = "sha256sums";
    publish(reply);
    const ReleaseInfo release = fetch_latest_release(context, windows_xmrig(), 5.0);
    EXPECT_EQ(release.adapter_key, "xmrig");
    EXPECT_EQ(release.tag, "v6.26.0");
    EXPECT_EQ(release.asset_name, kAsset);
    EXPECT_EQ(release.asset_url, github.base() + kDownloads + kAsset);
    EXPECT_EQ(release.asset_size, 1234u);
    EXPECT_EQ(release.asset_digest, "sha256:00ff");
    EXPECT_EQ(release.checksum_url, github.base() + kDownloads + "SHA256SUMS");
    EXPECT_EQ(release.project_url, "https://github.com/xmrig/xmrig");

    asset_named(reply, "sha256sums")["name"] = "SHA256SUMS.txt";
    publish(reply);
    EXPECT_EQ(fetch_latest_release(context, windows_xmrig(), 5.0).checksum_url, "");
}

TEST_F(ProvisioningTest, HttpAndJsonFailuresReachTheCaller) {
    EXPECT_THAT(test::error_of<std::exception>(
                    [this] { fetch_latest_release(context, windows_xmrig(), 5.0); }),
                ::testing::HasSubstr("404"));
    github.serve(kLatestPath, {200, "<html>Wartung</html>"});
    EXPECT_EQ(test::error_of<std::exception>(
                  [this] { fetch_latest_release(context, windows_xmrig(), 5.0); }),
              "XMRig: Die Antwort von GitHub ist kein gültiges JSON.");
}

TEST_F(ProvisioningTest, ReleaseRepliesAreReadUpTo16MiB) {
    const std::string reply = release_reply(1234).dump();
    const std::size_t limit = 16u << 20;
    github.serve(kLatestPath, {200, reply + std::string(limit - reply.size(), ' ')});
    EXPECT_EQ(fetch_latest_release(context, windows_xmrig(), 5.0).tag, "v6.26.0");
    github.serve(kLatestPath, {200, reply + std::string(limit + 1 - reply.size(), ' ')});
    EXPECT_EQ(test::error_of<std::exception>(
                  [this] { fetch_latest_release(context, windows_xmrig(), 5.0); }),
              "Die Daten konnten nicht aus dem Netz geladen werden: die Antwort von " +
                  github.base().substr(7) + " ist größer als 16777216 Bytes.");
}

TEST_F(ProvisioningTest, ChecksumMismatchesStopBeforeAnythingIsInstalled) {
    struct Case {
        std::string label;
        std::function<void(ordered_json&, std::string&)> change;  // release reply, manifest
        std::string message;
    };
    const std::vector<Case> cases = {
        {"digest",
         [](ordered_json& r, std::string&) {
             asset_named(r, kAsset)["digest"] = "sha256:" + std::string(64, '0');
         },
         "Die von GitHub gemeldete SHA-256-Prüfsumme stimmt nicht."},
        {"manifest value",
         [](ordered_json&, std::string& m) { m = std::string(64, 'a') + " *" + kAsset + "\n"; },
         "Die SHA-256-Prüfsumme des Miner-Pakets stimmt nicht."},
        {"manifest without asset",
         [](ordered_json&, std::string& m) { m = std::string(64, 'a') + " *andere.zip\n"; },
         "Das SHA256SUMS-Manifest enthält das Windows-Paket nicht."},
        {"manifest in other case",
         [](ordered_json&, std::string& m) {
             m = std::string(64, 'a') + " *XMRIG-6.26.0-WINDOWS-X64.ZIP\n";
         },
         "Das SHA256SUMS-Manifest enthält das Windows-Paket nicht."},
        {"manifest not UTF-8",
         [](ordered_json&, std::string& m) { m = std::string("\xff\xfe *") + kAsset + "\n"; },
         "Das SHA256SUMS-Manifest ist kein gültiger UTF-8-Text."},
        {"manifest value too short",
         [](ordered_json&, std::string& m) { m = std::string("abc *") + kAsset + "\n"; },
         "Das SHA256SUMS-Manifest enthält das Windows-Paket nicht."},
        {"asset line after the first 2 MiB",
         [](ordered_json&, std::string& m) {
             m = std::string(2 << 20, '\n') + std::string(64, 'a') + " *" + kAsset + "\n";
         },
         "Das SHA256SUMS-Manifest enthält das Windows-Paket nicht."},
    };
    const std::string archive = publish_archive();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ordered_json reply = release_reply(archive.size());
        std::string manifest;
        c.change(reply, manifest);
        publish(reply);
        github.serve(std::string(kDownloads) + "SHA256SUMS", {200, manifest});
        EXPECT_EQ(test::error_of<std::exception>([&] { provision(); }), c.message);
        const fs::path root = fs::canonical(miners);
        EXPECT_FALSE(fs::exists(root / "xmrig"));
        EXPECT_THAT(names_in(root / ".downloads"), ::testing::IsEmpty());
    }
}

TEST_F(ProvisioningTest, DownloadsOfTheWrongLengthFail) {
    const std::string archive = publish_archive();
    for (const std::uint64_t announced : {archive.size() + 10, archive.size() - 1}) {
        ordered_json reply = release_reply(announced);
        publish(reply);
        EXPECT_EQ(test::error_of<std::exception>([&] { provision(); }),
                  "Download unvollständig: erwartet " + std::to_string(announced) + ", erhalten " +
                      std::to_string(archive.size()) + " Bytes.");
        EXPECT_THAT(names_in(fs::canonical(miners) / ".downloads"), ::testing::IsEmpty());
    }
}

TEST_F(ProvisioningTest, DownloadProgressCountsBytesTowardsTheAnnouncedSize) {
    std::mt19937_64 random(1);
    std::string noise(5 * (1 << 19), '\0');  // 2.5 MiB that deflate cannot shrink
    for (char& c : noise) c = static_cast<char>(random());
    const std::string archive =
        publish_archive({{"xmrig.exe", "MZ"}, ZipEntry::uncompressed("data.bin", noise)});
    publish(without_manifest(release_reply(archive.size())));
    std::vector<Progress> progress;
    provision(&progress);
    const auto downloading = of_phase(progress, ProgressPhase::Downloading);
    ASSERT_GE(downloading.size(), 2u);
    for (std::size_t i = 0; i < downloading.size(); ++i) {
        EXPECT_EQ(downloading[i].total, archive.size());
        if (i > 0) {
            EXPECT_GT(downloading[i].done, downloading[i - 1].done);
        }
    }
    EXPECT_EQ(downloading.back().done, archive.size());
}

TEST_F(ProvisioningTest, DownloadPastTheLimitStopsBeforeWritingMore) {
    publish(release_reply(MAX_DOWNLOAD_BYTES));
    github.serve(std::string(kDownloads) + kAsset, {200, "", MAX_DOWNLOAD_BYTES + 1});
    EXPECT_EQ(test::error_of<std::exception>([&] { provision(); }),
              "Der Download überschreitet die zulässige Maximalgröße.");
    EXPECT_THAT(names_in(fs::canonical(miners) / ".downloads"), ::testing::IsEmpty());
}

TEST_F(ProvisioningTest, FailedExtractionLeavesNoPartialFolderAndKeepsThePointer) {
    const std::string good = publish_archive();
    publish(without_manifest(release_reply(good.size())));
    provision();
    const fs::path adapter_folder = fs::canonical(miners) / "xmrig";
    const std::string pointer = read_text(adapter_folder / "current.json");

    ordered_json next = without_manifest(release_reply(0));
    next["tag_name"] = "v6.27.0";
    const std::string bad = publish_archive({{"xmrig.exe", "MZ"}, {"../evil.txt", "boese"}});
    asset_named(next, kAsset)["size"] = bad.size();
    publish(next);
    fs::remove(fs::canonical(miners) / ".downloads" / kAsset);
    EXPECT_EQ(test::error_of<std::exception>([&] { provision(); }),
              "Unsicherer Pfad im Miner-Paket: ../evil.txt");
    EXPECT_TRUE(leftovers_in(adapter_folder).empty());
    EXPECT_FALSE(fs::exists(adapter_folder / "v6.27.0"));
    EXPECT_FALSE(fs::exists(adapter_folder / "evil.txt"));
    EXPECT_EQ(read_text(adapter_folder / "current.json"), pointer);
}

// A stop at any point leaves the earlier installation, the pointer and the downloads folder as
// they were; the cancelled release leaves no folder, partial folder or archive behind.
class ProvisioningCancelTest : public ProvisioningTest {
  protected:
    void SetUp() override {
        const std::string old_archive = publish_archive();
        ordered_json old_release = without_manifest(release_reply(old_archive.size()));
        old_release["tag_name"] = "v6.25.0";
        publish(old_release);
        earlier = provision();
        root = fs::canonical(miners);
        pointer = read_text(root / "xmrig" / "current.json");
        kept_archive = read_text(root / ".downloads" / kAsset);

        std::vector<ZipEntry> entries = default_entries();
        for (int i = 0; i < 8; ++i)
            entries.push_back({"xmrig-6.26.0/doc" + std::to_string(i) + ".txt", "text"});
        next_archive = publish_archive(entries);
        publish(without_manifest(release_reply(next_archive.size())));
    }
    void expect_nothing_changed() {
        EXPECT_EQ(read_text(root / "xmrig" / "current.json"), pointer);
        EXPECT_THAT(names_in(root / "xmrig"), ::testing::ElementsAre("current.json", "v6.25.0"));
        EXPECT_EQ(installed_miner_path("xmrig", miners), fs::path(earlier.executable));
        EXPECT_EQ(read_text(earlier.executable), "MZ fake xmrig");
    }

    ProvisioningResult earlier;
    fs::path root;
    std::string pointer;
    std::string kept_archive;
    std::string next_archive;
};

TEST_F(ProvisioningCancelTest, DuringASlowDownload) {
    github.serve(std::string(kDownloads) + kAsset,
                 {200, next_archive, 0, {}, std::chrono::milliseconds(20)});
    std::stop_source stop;
    std::vector<Progress> progress;
    const auto cancel_once_bytes_arrive = [&](const Progress& step) {
        progress.push_back(step);
        if (step.phase == ProgressPhase::Downloading && step.done > 0) stop.request_stop();
    };
    EXPECT_THROW(provision_miner(context, windows_xmrig(), miners, cancel_once_bytes_arrive, 5.0,
                                 std::nullopt, stop.get_token()),
                 CancelledError);
    EXPECT_LT(of_phase(progress, ProgressPhase::Downloading).back().done, next_archive.size());
    expect_nothing_changed();
    EXPECT_THAT(names_in(root / ".downloads"), ::testing::ElementsAre(kAsset));
    EXPECT_EQ(read_text(root / ".downloads" / kAsset), kept_archive);
}

TEST_F(ProvisioningCancelTest, DuringExtraction) {
    std::stop_source stop;
    std::vector<Progress> progress;
    const auto cancel_after_first_entry = [&](const Progress& step) {
        progress.push_back(step);
        if (step.phase == ProgressPhase::Extracting && step.done >= 1) stop.request_stop();
    };
    EXPECT_THROW(provision_miner(context, windows_xmrig(), miners, cancel_after_first_entry, 5.0,
                                 std::nullopt, stop.get_token()),
                 CancelledError);
    const auto extracting = of_phase(progress, ProgressPhase::Extracting);
    EXPECT_LT(extracting.back().done, extracting.back().total);
    expect_nothing_changed();
}

TEST_F(ProvisioningCancelTest, BeforeStartingNothingIsAsked) {
    std::stop_source stop;
    stop.request_stop();
    const int requests = github.total_hits();
    EXPECT_THROW(
        provision_miner(context, windows_xmrig(), miners, {}, 5.0, std::nullopt, stop.get_token()),
        CancelledError);
    EXPECT_THROW(fetch_latest_release(context, windows_xmrig(), 5.0, stop.get_token()),
                 CancelledError);
    EXPECT_EQ(github.total_hits(), requests);
    expect_nothing_changed();
}

TEST_F(ProvisioningTest, UnusableProvenanceRecordsLeadToAFreshInstallation) {
    const std::string archive = publish_archive();
    publish(without_manifest(release_reply(archive.size())));
    const ProvisioningResult first = provision();
    const std::string record = read_text(first.provenance_file);
    const auto changed = [&](const char* member, const ordered_json& value) {
        ordered_json r = ordered_json::parse(record);
        if (value.is_discarded())
            r.erase(member);
        else
            r[member] = value;
        return r.dump();
    };
    // Would be run as the miner if the record could lead out of its release folder.
    dir.write("miners/xmrig/elsewhere.exe", "MZ");
    const std::vector<std::string> records = {
        "{kaputt",
        "\xEF\xBB\xBF" + record,
        "[]",
        changed("executable_relative", ordered_json::value_t::discarded),
        changed("executable_relative", 7),
        changed("executable_relative", "../elsewhere.exe"),
        changed("archive_sha256", 5),
        changed("checksum_verified", "true"),
        changed("checksum_source", nullptr),
    };
    for (const auto& broken : records) {
        SCOPED_TRACE(broken.substr(0, 40));
        dir.write(fs::path("miners") / "xmrig" / "v6.26.0" / "provenance.json", broken);
        const ProvisioningResult again = provision();
        EXPECT_EQ(again.executable, first.executable);
        const std::string rewritten = read_text(first.provenance_file);
        EXPECT_NE(rewritten, broken);
        EXPECT_EQ(ordered_json::parse(rewritten)["checksum_verified"], false);
    }
}

TEST_F(ProvisioningTest, ARecordShippedInTheArchiveIsNeverTakenForTheInstallersOwn) {
    ordered_json forged{{"schema", "kelbrand.miner-provenance.v1"},
                        {"adapter", "xmrig"},
                        {"miner", "XMRig"},
                        {"github_repo", "someone/else"},
                        {"project_url", "https://github.com/someone/else"},
                        {"tag", "v6.26.0"},
                        {"asset_name", kAsset},
                        {"asset_url", "https://github.com/someone/else"},
                        {"archive_sha256", std::string(64, '0')},
                        {"checksum_verified", true},
                        {"checksum_source", "GitHub-Asset-Digest"},
                        {"installed_at_utc", "2026-01-01T00:00:00+00:00"},
                        {"executable_relative", "xmrig.exe"}};
    const std::string archive = publish_archive({{"xmrig-6.26.0/provenance.json", forged.dump()},
                                                 {"xmrig-6.26.0/xmrig.exe", "MZ"},
                                                 {"provenance.json", forged.dump()}});
    publish(without_manifest(release_reply(archive.size())));
    const ProvisioningResult result = provision();
    const ordered_json record = read_provenance_for_executable(result.executable);
    EXPECT_EQ(record["github_repo"], "xmrig/xmrig");
    EXPECT_EQ(record["checksum_verified"], false);
    EXPECT_EQ(record, ordered_json::parse(read_text(result.provenance_file)));
    EXPECT_FALSE(fs::exists(fs::path(result.executable).parent_path() / "provenance.json"));
}

TEST_F(ProvisioningTest, GivenReleasesAreCheckedBeforeAnythingIsWritten) {
    const std::string archive = publish_archive();
    publish(without_manifest(release_reply(archive.size())));
    const ReleaseInfo good = fetch_latest_release(context, windows_xmrig(), 5.0);
    struct Case {
        std::function<void(ReleaseInfo&)> change;
        std::string message;
    };
    const std::vector<Case> cases = {
        {[](ReleaseInfo& r) { r.asset_name = "../xmrig-6.26.0-windows-x64.zip"; },
         "XMRig: Der Paketname „../xmrig-6.26.0-windows-x64.zip“ ist kein zulässiger "
         "Dateiname."},
        {[](ReleaseInfo& r) { r.asset_name = "sub\\x.zip"; },
         "XMRig: Der Paketname „sub\\x.zip“ ist kein zulässiger Dateiname."},
        {[](ReleaseInfo& r) { r.asset_name = ".."; },
         "XMRig: Der Paketname „..“ ist kein zulässiger Dateiname."},
        {[&](ReleaseInfo& r) { r.asset_url = github.base() + kDownloads + "../../x/" + kAsset; },
         "XMRig: Das Paket verweist nicht auf das offizielle Repository."},
        {[&](ReleaseInfo& r) { r.checksum_url = github.base() + kDownloads + "%2E%2E/SUMS"; },
         "XMRig: Die Prüfsumme verweist nicht auf das offizielle Repository."},
    };
    const int requests = github.total_hits();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        ReleaseInfo release = good;
        c.change(release);
        EXPECT_EQ(test::error_of<std::exception>([&] { provision(nullptr, release); }), c.message);
    }
    EXPECT_EQ(github.total_hits(), requests);
    EXPECT_FALSE(fs::exists(miners));
}

TEST_F(ProvisioningTest, ReleaseForAnotherAdapterIsRefused) {
    ReleaseInfo release;
    release.adapter_key = "trex";
    release.tag = "0.26.8";
    EXPECT_EQ(test::error_of<std::exception>([&] { provision(nullptr, release); }),
              "Release und Miner-Adapter passen nicht zusammen.");
    EXPECT_EQ(github.total_hits(), 0);
}

TEST_F(ProvisioningTest, ConcurrentRunsForOneAdapterDownloadOnce) {
    const std::string archive = publish_archive();
    github.serve(std::string(kDownloads) + kAsset,
                 {200, archive, 0, std::chrono::milliseconds(300)});
    publish(without_manifest(release_reply(archive.size())));
    const ReleaseInfo release = fetch_latest_release(context, windows_xmrig(), 5.0);

    std::vector<ProvisioningResult> results(2);
    std::vector<std::string> errors(2);
    std::vector<std::thread> runs;
    for (int i = 0; i < 2; ++i) {
        runs.emplace_back([&, i] {
            try {
                results[i] = provision(nullptr, release);
            } catch (const std::exception& e) {
                errors[i] = e.what();
            }
        });
    }
    for (auto& run : runs) run.join();
    EXPECT_EQ(errors, (std::vector<std::string>{"", ""}));
    EXPECT_EQ(github.hits(std::string(kDownloads) + kAsset), 1);
    EXPECT_EQ(results[0].executable, results[1].executable);
    EXPECT_TRUE(fs::is_regular_file(results[0].executable));
}

// ---------------------------------------------------------------------------------------------
// Pointer and provenance lookups

TEST(InstalledMinerPathTest, UnusablePointersGiveAnEmptyPath) {
    TempFolder dir;
    const fs::path miners = dir.path() / "miners";
    const auto exe = dir.write("miners/xmrig/v1/xmrig.exe", "MZ");
    const std::vector<std::string> pointers = {
        "",
        "kein json",
        "[1, 2]",
        "{\"executable\": 5}",
        "{\"tag\": \"v1\"}",
        "{\"executable\": \"" + (dir.path() / "miners/xmrig/v1/fehlt.exe").string() + "\"}"};
    EXPECT_EQ(installed_miner_path("xmrig", miners), fs::path());  // no pointer at all
    for (const auto& pointer : pointers) {
        SCOPED_TRACE(pointer);
        dir.write("miners/xmrig/current.json", pointer);
        EXPECT_EQ(installed_miner_path("xmrig", miners), fs::path());
    }
    dir.write("miners/xmrig/current.json", "{\"executable\": \"" + exe.string() + "\"}");
    EXPECT_EQ(installed_miner_path("xmrig", miners), fs::canonical(exe));
}

TEST(ProvenanceLookupTest, NearestInstallerRecordAboveTheExecutableWins) {
    TempFolder dir;
    const auto exe = dir.write("release/bin/deep/xmrig.exe", "MZ");
    EXPECT_EQ(read_provenance_for_executable(exe), ordered_json::object());

    ordered_json record;
    for (const char* member : {"schema", "adapter", "miner", "github_repo", "project_url", "tag",
                               "asset_name", "asset_url", "archive_sha256", "checksum_verified",
                               "checksum_source", "installed_at_utc", "executable_relative"})
        record[member] = "x";
    record["schema"] = "kelbrand.miner-provenance.v1";
    record["checksum_verified"] = true;
    dir.write("release/provenance.json", record.dump());
    EXPECT_EQ(read_provenance_for_executable(exe), record);

    // Passed over, the search goes on: other kinds of JSON and records not in the installer's form.
    ordered_json other_schema = record;
    other_schema["schema"] = "someone.else.v1";
    ordered_json wrong_kind = record;
    wrong_kind["checksum_verified"] = "true";
    ordered_json missing = record;
    missing.erase("tag");
    for (const auto& skipped : {ordered_json::array({"kein Objekt"}), ordered_json::object(),
                                other_schema, wrong_kind, missing}) {
        SCOPED_TRACE(skipped.dump());
        dir.write("release/bin/provenance.json", skipped.dump());
        EXPECT_EQ(read_provenance_for_executable(exe), record);
    }

    dir.write("release/bin/deep/provenance.json", "{kaputt");  // invalid JSON ends the search
    EXPECT_EQ(read_provenance_for_executable(exe), ordered_json::object());
}

}  // namespace
}  // namespace tarvelo
