// The official Linux XMRig build, end to end: provisioned from a GitHub on loopback into the
// window's data folder, picked up by the benchmark page at start and run there. The archive is
// built by the test; its "xmrig" is a script printing XMRig's real benchmark log.
#include "miner_pages_support.h"

#include "common/app_paths.h"
#include "miners/miner_adapters.h"
#include "miners/miner_provisioning.h"
#include "miners/provisioning_steps.h"
#include "miners/release_archive.h"

#include <QSignalSpy>

#include <nlohmann/json.hpp>

namespace tarvelo::gui::test_pages {
namespace {

class LinuxMinerTest : public MinerPageTest {
  protected:
    // A release named like the real one, served with its SHA256SUMS; returns the archive.
    std::string publish_xmrig_release(const std::string& script) {
        const std::string asset = "xmrig-6.26.0-linux-static-x64.tar.gz";
        const std::string downloads = "/ghweb/xmrig/xmrig/releases/download/v6.26.0/";
        const std::string archive = test::build_release_archive(
            asset, {test::ArchiveEntry::folder("xmrig-6.26.0"),
                    test::ArchiveEntry::program("xmrig-6.26.0/xmrig", script),
                    {"xmrig-6.26.0/config.json", "{}"}});
        const nlohmann::json release{
            {"tag_name", "v6.26.0"},
            {"assets",
             {{{"name", asset},
               {"size", archive.size()},
               {"browser_download_url", server_.base_url() + downloads + asset}},
              {{"name", "SHA256SUMS"},
               {"size", 100},
               {"browser_download_url", server_.base_url() + downloads + "SHA256SUMS"}}}}};
        server_.set_reply("/gh/repos/xmrig/xmrig/releases/latest", reply(200, release.dump()));
        server_.set_reply(downloads + asset, reply(200, archive, "application/octet-stream"));
        server_.set_reply(downloads + "SHA256SUMS",
                          reply(200, sha256_of(archive) + " *" + asset + "\n", "text/plain"));
        return archive;
    }

    AppContext provisioning_context() const {
        AppContext provisioning = context();
        provisioning.services = ServiceAddresses({{"github_api", server_.base_url() + "/gh"},
                                                  {"github_web", server_.base_url() + "/ghweb"}});
        return provisioning;
    }

    static std::string sha256_of(const std::string& bytes) {
        const test::TempFolder dir;
        return sha256_of_file(dir.write("archive", bytes));
    }
};

TEST_F(LinuxMinerTest, ProvisionedXmrigRunsTheBenchmarkPage) {
    if (running_miner_platform() != MinerPlatform::Linux)
        GTEST_SKIP() << "the Linux release is installed on Linux only";
    publish_xmrig_release("#!/bin/sh\ncat '" +
                          test::fixture_path("xmrig_log_bench_1M_6.16.2_windows.txt").string() +
                          "'\n");
    const ProvisioningResult installed = provision_miner(
        provisioning_context(), "xmrig", miner_storage_root(data_folder()), {}, 5.0);
    ASSERT_TRUE(installed.checksum_verified);

    auto app = open(8);
    EXPECT_EQ(shown_text<QLineEdit>(app->root(), "xmrig_path_entry").toStdString(),
              installed.executable);
    seams_->answer_next(true);
    QSignalSpy finished(&app->benchmark_page(), &BenchmarkPage::xmrig_benchmark_finished);
    click(app->root(), "RandomX-Benchmark starten");
    wait_for([&] { return finished.count() == 1; });
    EXPECT_TRUE(seams_->errors.empty());
    EXPECT_EQ(shown_text<QLabel>(app->root(), "xmrig_result").toStdString(),
              "Gemessene RandomX-Hashrate: 11.065,40 H/s. Wert in die Kalkulation übernommen.");
    EXPECT_EQ(app->selection.hashrate.text(), "11065.4");
    EXPECT_EQ(app->selection.hashrate_unit.text(), "H/s");
    app->tabs().setCurrentIndex(4);
    app->root().show();
    test::save_screenshot(app->root(), QStringLiteral("benchmark_linux_xmrig"));
}

}  // namespace
}  // namespace tarvelo::gui::test_pages
