// Provisioning the official Linux builds from a GitHub on loopback: release replies carrying the
// real Linux asset names, archives built by the test, the release's SHA256SUMS.
#include "miners/miner_provisioning.h"

#include "miners/miner_adapters.h"
#include "miners/provisioning_steps.h"
#include "miners/release_archive.h"
#include "support/error_text.h"
#include "support/loopback_server.h"
#include "support/temp_folder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tarvelo {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;
using test::ArchiveEntry;
using test::read_text;

constexpr MinerPlatform LINUX = MinerPlatform::Linux;

// Gives the lower-case hex SHA-256 of a byte string. Tests use it to put a digest that matches
// their own archive into SHA256SUMS, and to compare against result.archive_sha256.
std::string sha256_hex(std::string_view bytes) {
    Sha256 hash;
    hash.update(bytes);
    return hash.hex_digest();
}

// Each test gets a fresh temporary folder, a loopback server and an AppContext whose services
// point at that server, so provisioning runs only against canned replies. Member order matters:
// dir is declared before miners, which is initialised from dir.path().
class LinuxProvisioningTest : public ::testing::Test {
  protected:
    LinuxProvisioningTest() {
        // The "/api" and "/web" prefixes keep the two services apart on one loopback server.
        // latest_path and download_path add the same prefixes, so every reply registered by serve
        // sits at the path the provisioning code is pointed to.
        context.services = ServiceAddresses({{"github_api", server.base_url() + "/api"},
                                             {"github_web", server.base_url() + "/web"}});
    }

    // Builds the path of a release asset under the web prefix. For example, ("xmrig/xmrig",
    // "v6.26.0", "SHA256SUMS") gives "/web/xmrig/xmrig/releases/download/v6.26.0/SHA256SUMS", and
    // the URLs written into replies are server.base_url() plus this path.
    std::string download_path(const std::string& repo, const std::string& tag,
                              const std::string& name) const {
        return "/web/" + repo + "/releases/download/" + tag + "/" + name;
    }
    // Gives the API path of a repository's latest release, where publish and publish_xmrig serve
    // the release JSON with its asset list.
    std::string latest_path(const std::string& repo) const {
        return "/api/repos/" + repo + "/releases/latest";
    }
    // Every reply goes out as application/octet-stream, JSON included. RefusalsNameTheLinuxPackage
    // relies on a second serve for the same path replacing the first reply.
    void serve(const std::string& path, std::string body) {
        test::CannedReply reply;
        reply.body = std::move(body);
        reply.content_type = "application/octet-stream";
        server.set_reply(path, reply);
    }

    // XMRig's recorded release with every asset moved to loopback: our archive under the real
    // static build's name, and the real SHA256SUMS with that line naming our archive.
    std::string publish_xmrig(const std::vector<ArchiveEntry>& entries) {
        // This name has to be picked out by the Linux asset pattern from among all the recorded
        // assets of the fixture, which all get loopback URLs below.
        const std::string asset = "xmrig-6.26.0-linux-static-x64.tar.gz";
        const std::string archive = test::build_release_archive(asset, entries);
        // ordered_json keeps the recorded key order when the reply is dumped again.
        ordered_json reply = ordered_json::parse(
            read_text(test::fixture_path("github_release_xmrig_v6.26.0_RECONSTRUCTED.json")));
        for (auto& a : reply["assets"]) {
            a["browser_download_url"] =
                server.base_url() + download_path("xmrig/xmrig", "v6.26.0", a["name"]);
            // Drops any recorded digest so none sits beside our archive, whose bytes differ from
            // the released one.
            a.erase("digest");
            // Our asset's size equals the archive actually served. Every other listed asset,
            // SHA256SUMS included, claims 1000 bytes.
            a["size"] = a["name"] == asset ? archive.size() : 1000;
        }
        serve(latest_path("xmrig/xmrig"), reply.dump());
        serve(download_path("xmrig/xmrig", "v6.26.0", asset), archive);
        std::string sums = read_text(test::fixture_path("xmrig_SHA256SUMS_v6.26.0.txt"));
        // If the fixture lacks this digest, find returns npos and replace throws
        // std::out_of_range. The test then fails before any provisioning runs.
        const std::string real = "fc6f8ae5f64e4f17481f7e3be29a1c56949f216a998414188003eae1db20c9e5";
        sums.replace(sums.find(real), real.size(), sha256_hex(archive));
        serve(download_path("xmrig/xmrig", "v6.26.0", "SHA256SUMS"), sums);
        // The archive is returned so tests can compare the kept download and result.archive_sha256
        // with the exact bytes served.
        return archive;
    }

    // A release holding only the Windows archive and the given Linux one, without a checksum.
    void publish(const std::string& repo, const std::string& tag, const std::string& asset,
                 const std::string& archive, const std::string& windows_asset) {
        // No SHA256SUMS asset is listed here, so a run against such a release is expected to
        // report checksum_verified as false, as TrexTarGzAndGminerTarXz checks.
        ordered_json reply{{"tag_name", tag}, {"assets", ordered_json::array()}};
        // The Windows asset comes first with a dummy size, so the Linux pattern must skip a listed
        // asset of the other system. Only the Linux archive is served for download.
        for (const auto& [name, size] :
             {std::pair{windows_asset, std::size_t{1000}}, std::pair{asset, archive.size()}}) {
            reply["assets"].push_back(
                {{"name", name},
                 {"size", size},
                 {"browser_download_url", server.base_url() + download_path(repo, tag, name)}});
        }
        serve(latest_path(repo), reply.dump());
        serve(download_path(repo, tag, asset), archive);
    }

    // Passes {} as the progress callback and leaves out the release argument that
    // IntactInstallationIsReusedWithoutNetwork hands over explicitly.
    ProvisioningResult provision(const std::string& key) {
        return provision_miner(context, get_adapter(key, LINUX), miners, {}, 5.0);
    }

    test::TempFolder dir;
    test::LoopbackServer server;
    AppContext context;
    // Nothing creates this folder up front. CpuminerOptHasNoLinuxReleaseAndAsksNothing checks it
    // is still absent after a refusal, and tests call fs::canonical on it only after a run has
    // made it.
    fs::path miners = dir.path() / "miners";
};

// Checks the whole install: layout miners/xmrig/<tag>/<archive folder>/<program>, verification
// against the manifest, the mode set on unpacking, acceptance by validate_miner_path, the pointer
// read by installed_miner_path, the provenance record, and the archive kept byte for byte under
// .downloads.
TEST_F(LinuxProvisioningTest, InstallsTheStaticXmrigBuildCheckedAgainstSha256Sums) {
    // As released: the program in a folder of its own, packed without execute bits here so the
    // installer has to give them.
    const std::string archive = publish_xmrig({ArchiveEntry::folder("xmrig-6.26.0"),
                                               {"xmrig-6.26.0/xmrig", "#!/bin/sh\n", 0644},
                                               {"xmrig-6.26.0/config.json", "{}"},
                                               {"xmrig-6.26.0/SHA256SUMS", "..."}});
    const ProvisioningResult result = provision("xmrig");

    // canonical resolves any symbolic link in the temporary folder's own path, so these
    // comparisons hold where that path itself passes through a link.
    const fs::path release = fs::canonical(miners) / "xmrig" / "v6.26.0";
    EXPECT_EQ(result.executable, (release / "xmrig-6.26.0" / "xmrig").string());
    EXPECT_TRUE(result.checksum_verified);
    EXPECT_EQ(result.checksum_source, "SHA256SUMS aus demselben offiziellen GitHub-Release");
    EXPECT_EQ(result.archive_sha256, sha256_hex(archive));
    // This is an exact comparison with 0755 (rwxr-xr-x), so group and others must get read and
    // execute as well, not only the owner's execute bit.
    EXPECT_EQ(fs::status(result.executable).permissions(), static_cast<fs::perms>(0755));
    EXPECT_EQ(validate_miner_path(result.executable, "xmrig", LINUX), fs::path(result.executable));
    EXPECT_EQ(installed_miner_path("xmrig", miners), fs::path(result.executable));
    const auto provenance = read_provenance_for_executable(result.executable);
    EXPECT_EQ(provenance["asset_name"], "xmrig-6.26.0-linux-static-x64.tar.gz");
    EXPECT_EQ(provenance["executable_relative"], "xmrig-6.26.0/xmrig");
    EXPECT_EQ(
        read_text(fs::canonical(miners) / ".downloads" / "xmrig-6.26.0-linux-static-x64.tar.gz"),
        archive);
}

TEST_F(LinuxProvisioningTest, IntactInstallationIsReusedWithoutNetwork) {
    publish_xmrig({ArchiveEntry::program("xmrig-6.26.0/xmrig", "#!/bin/sh\n")});
    // The release is fetched once and handed to each provision_miner call, so any request counted
    // afterwards comes from the install step itself.
    const ReleaseInfo release = fetch_latest_release(context, get_adapter("xmrig", LINUX), 5.0);
    const ProvisioningResult first =
        provision_miner(context, get_adapter("xmrig", LINUX), miners, {}, 5.0, release);
    // Removing current.json shows that reuse is decided by the version folder on disk rather than
    // by the pointer. installed_miner_path below shows the pointer is written again.
    fs::remove(fs::canonical(miners) / "xmrig" / "current.json");
    // Forgets the first install's requests so the empty check below sees only the second call.
    server.clear_requests();

    std::vector<Progress> progress;
    const ProvisioningResult again = provision_miner(
        context, get_adapter("xmrig", LINUX), miners,
        [&](const Progress& p) { progress.push_back(p); }, 5.0, release);
    EXPECT_TRUE(server.requests().empty());
    // An empty progress list means a reuse reports no step at all.
    EXPECT_TRUE(progress.empty());
    EXPECT_EQ(again.executable, first.executable);
    EXPECT_EQ(installed_miner_path("xmrig", miners), fs::path(first.executable));

    // A program that lost its execute bit is no intact installation: it is unpacked again from
    // the kept archive, which is checked again but not downloaded again.
    fs::permissions(first.executable, static_cast<fs::perms>(0644));
    const ProvisioningResult repaired =
        provision_miner(context, get_adapter("xmrig", LINUX), miners, {}, 5.0, release);
    // Every request made during the repair must be for the manifest, since the archive comes from
    // .downloads. A repair with no request at all would also pass this loop.
    for (const auto& request : server.requests())
        EXPECT_THAT(request.path, ::testing::EndsWith("/SHA256SUMS"));
    EXPECT_EQ(fs::status(repaired.executable).permissions(), static_cast<fs::perms>(0755));
}

// Two releases without a manifest, one .tar.gz and one .tar.xz, each with its program at the
// archive's top level beside other files. Both are installed into the same miners folder.
TEST_F(LinuxProvisioningTest, TrexTarGzAndGminerTarXz) {
    publish("trexminer/T-Rex", "0.26.8", "t-rex-0.26.8-linux.tar.gz",
            test::build_release_archive(
                "t-rex-0.26.8-linux.tar.gz",
                {ArchiveEntry::program("t-rex", "#!/bin/sh\n"), {"config_example", "{}"}}),
            "t-rex-0.26.8-win.zip");
    // mine_kawpow.sh is packed with execute bits, but it does not carry the gminer program's name,
    // so "miner" must still be the chosen executable.
    publish("develsoftware/GMinerRelease", "3.30", "gminer_3_30_linux64.tar.xz",
            test::build_release_archive("gminer_3_30_linux64.tar.xz",
                                        {ArchiveEntry::program("miner", "#!/bin/sh\n"),
                                         {"mine_kawpow.sh", "./miner --algo kawpow", 0755},
                                         {"readme.txt", "GMiner"}}),
            "gminer_3_30_windows64.zip");

    const ProvisioningResult trex = provision("trex");
    EXPECT_EQ(fs::path(trex.executable).filename(), "t-rex");
    EXPECT_FALSE(trex.checksum_verified);
    EXPECT_EQ(trex.checksum_source, "Keine separate Upstream-Prüfsumme verfügbar");
    const ProvisioningResult gminer = provision("gminer");
    EXPECT_EQ(fs::path(gminer.executable).filename(), "miner");
    // The archive's other files are unpacked beside the program, not only the program itself.
    EXPECT_EQ(read_text(fs::path(gminer.executable).parent_path() / "readme.txt"), "GMiner");
    // Both pointers still resolve after the second install, so installing gminer leaves trex's
    // pointer untouched.
    for (const auto& key : {"trex", "gminer"})
        EXPECT_EQ(installed_miner_path(key, miners),
                  fs::path(key == std::string("trex") ? trex.executable : gminer.executable));
}

// The cpuminer Linux row's no_release_note is the message both calls throw. They throw before any
// request is sent and before the miners folder is created.
TEST_F(LinuxProvisioningTest, CpuminerOptHasNoLinuxReleaseAndAsksNothing) {
    const std::string message =
        "Für cpuminer-opt wird keine Linux-Version veröffentlicht; bitte das Programm selbst "
        "bauen und mit „Auswählen“ wählen.";
    const MinerAdapter& cpuminer = get_adapter("cpuminer", LINUX);
    EXPECT_EQ(test::error_of<std::exception>([&] { fetch_latest_release(context, cpuminer); }),
              message);
    EXPECT_EQ(test::error_of<std::exception>([&] { provision("cpuminer"); }), message);
    EXPECT_TRUE(server.requests().empty());
    EXPECT_FALSE(fs::exists(miners));
}

TEST_F(LinuxProvisioningTest, RefusalsNameTheLinuxPackage) {
    // A release without the static build: the distribution builds are no substitute.
    ordered_json reply{{"tag_name", "v6.26.0"},
                       {"assets",
                        {{{"name", "xmrig-6.26.0-jammy-x64.tar.gz"},
                          {"size", 100},
                          {"browser_download_url",
                           server.base_url() + download_path("xmrig/xmrig", "v6.26.0", "x")}}}}};
    serve(latest_path("xmrig/xmrig"), reply.dump());
    EXPECT_EQ(test::error_of<std::exception>([&] { provision("xmrig"); }),
              "XMRig: Das erwartete Linux-Paket wurde nicht eindeutig gefunden.");

    // An archive without the expected program.
    publish("trexminer/T-Rex", "0.26.8", "t-rex-0.26.8-linux.tar.gz",
            test::build_release_archive("t-rex-0.26.8-linux.tar.gz",
                                        {ArchiveEntry::program("t-rex.exe", "MZ")}),
            "t-rex-0.26.8-win.zip");
    // The archive holds only a program named t-rex.exe, and the Linux executable pattern does not
    // take the .exe name.
    EXPECT_EQ(test::error_of<std::exception>([&] { provision("trex"); }),
              "T-Rex: Kein eindeutig unterstütztes Miner-Programm gefunden.");

    // The manifest of the release does not list the archive.
    const std::string archive =
        publish_xmrig({ArchiveEntry::program("xmrig-6.26.0/xmrig", "#!/bin/sh\n")});
    // Overrides the manifest that publish_xmrig served. Its single line carries the right digest
    // but another archive's name, so the lookup must go by name, not by finding the digest
    // anywhere in the file.
    serve(download_path("xmrig/xmrig", "v6.26.0", "SHA256SUMS"),
          sha256_hex(archive) + " *xmrig-6.26.0-jammy-x64.tar.gz\n");
    EXPECT_EQ(test::error_of<std::exception>([&] { provision("xmrig"); }),
              "Das SHA256SUMS-Manifest enthält das Linux-Paket nicht.");
}

TEST_F(LinuxProvisioningTest, UnsafeArchiveLeavesNoFolderAndKeepsThePointer) {
    publish_xmrig({ArchiveEntry::program("xmrig-6.26.0/xmrig", "#!/bin/sh\n")});
    const ProvisioningResult first = provision("xmrig");
    // Keeps the pointer's exact text to prove that the failed update leaves it byte for byte.
    const std::string pointer = read_text(fs::canonical(miners) / "xmrig" / "current.json");

    ordered_json reply = ordered_json::parse(
        read_text(test::fixture_path("github_release_xmrig_v6.26.0_RECONSTRUCTED.json")));
    // A newer release whose archive holds a symbolic link to an absolute path outside the install
    // folder.
    const std::string archive = test::build_release_archive(
        "xmrig-6.27.0-linux-static-x64.tar.gz",
        {ArchiveEntry::program("xmrig-6.27.0/xmrig", "#!/bin/sh\n"),
         ArchiveEntry::symbolic_link("xmrig-6.27.0/config.json", "/etc/shadow")});
    // publish replaces the latest-release reply, so the next provision call sees v6.27.0 and
    // attempts an update over the installed v6.26.0.
    publish("xmrig/xmrig", "v6.27.0", "xmrig-6.27.0-linux-static-x64.tar.gz", archive,
            "xmrig-6.27.0-windows-x64.zip");
    EXPECT_EQ(test::error_of<std::exception>([&] { provision("xmrig"); }),
              "Unsicherer Pfad im Miner-Paket: xmrig-6.27.0/config.json");
    // After the refusal the xmrig folder must hold only the old version and its pointer, with no
    // v6.27.0 folder and no partly unpacked leftover.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(fs::canonical(miners) / "xmrig"))
        names.push_back(entry.path().filename().string());
    EXPECT_THAT(names, ::testing::UnorderedElementsAre("v6.26.0", "current.json"));
    EXPECT_EQ(read_text(fs::canonical(miners) / "xmrig" / "current.json"), pointer);
    EXPECT_EQ(installed_miner_path("xmrig", miners), fs::path(first.executable));
}

}  // namespace
}  // namespace tarvelo
