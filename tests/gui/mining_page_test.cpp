#include "miner_pages_support.h"

#include "common/app_metadata.h"
#include "common/app_paths.h"
#include "gui/support/output_lines.h"
#include "state/settings_store.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDirIterator>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QSignalSpy>

#include <fstream>

namespace tarvelo::gui::test_pages {
namespace {

// Obviously fake values: they must never reach a file or a screenshot.
constexpr const char* WALLET = "FAKEWALLETxTESTxONLYx4711";
constexpr const char* PASSWORD = "fake-secret-pw-0815";
constexpr const char* RPC_USER = "fake-rpc-user-42";

class MiningPageTest : public MinerPageTest {
  protected:
    std::unique_ptr<MiningCostApp> open_monero() {
        write_settings(R"({"coin": "Monero", "power_watts": "150",
                           "electricity_price_value": "40", "threads": "2"})");
        auto app = open(8);
        app->endpoint_var.set("127.0.0.1:" + std::to_string(server_.port()));
        app->wallet_var.set(QString::fromUtf8(WALLET));
        app->password_var.set(QString::fromUtf8(PASSWORD));
        app->rpc_user_var.set(QString::fromUtf8(RPC_USER));
        return app;
    }

    // The texts of every visible control of the window, as a screenshot shows them; the wallet
    // and RPC-user entries show what the person typed there by design and are left out.
    static std::string shown_texts(MiningCostApp& app) {
        QString shown;
        for (const QWidget* w : app.root().findChildren<QWidget*>()) {
            if (!w->isVisible()) continue;
            if (const auto* e = qobject_cast<const QLineEdit*>(w);
                e && e->objectName() != QStringLiteral("wallet_entry") &&
                e->objectName() != QStringLiteral("rpc_user_entry"))
                shown += e->displayText() + QLatin1Char('\n');
            if (const auto* t = qobject_cast<const QPlainTextEdit*>(w))
                shown += t->toPlainText() + QLatin1Char('\n');
            if (const auto* l = qobject_cast<const QLabel*>(w))
                shown += l->text() + QLatin1Char('\n');
            if (const auto* c = qobject_cast<const QComboBox*>(w))
                shown += c->currentText() + QLatin1Char('\n');
            if (const auto* b = qobject_cast<const QProgressBar*>(w))
                shown += b->text() + QLatin1Char('\n');
        }
        return shown.toStdString();
    }

    // The settings file, the log file and every screenshot's texts hold no secret.
    void expect_no_secret_anywhere(const std::vector<std::string>& screenshot_texts) const {
        std::vector<std::string> texts = screenshot_texts;
        texts.push_back(test::read_text(settings_path(data_folder())));
        texts.push_back(test::read_text(log_path(data_folder())));
        for (const std::string& text : texts)
            for (const char* secret : {WALLET, PASSWORD, RPC_USER})
                EXPECT_EQ(text.find(secret), std::string::npos) << secret << " in:\n" << text;
    }

    // Records every status text, as later ones (live data) may replace the one of interest.
    std::shared_ptr<std::vector<std::string>> status_history(MiningCostApp& app) {
        auto history = std::make_shared<std::vector<std::string>>();
        QObject::connect(&app.status_var, &TextVar::changed, &app,
                         [history, &app] { history->push_back(app.status_var.text()); });
        return history;
    }

    // A fake XMRig printing the real mining log, a line echoing the secrets, then `tail`.
    std::string xmrig(const std::string& tail) const {
        return fake_miner(
            program_name("xmrig"),
            "cat '" + test::fixture_path("xmrig_log_mining_accepted_6.17.0_linux.txt").string() +
                "'\necho \"login $4 pass " + PASSWORD + " user " + RPC_USER + "\"\n" + tail);
    }
};

TEST_F(MiningPageTest, StartNeedsTickAndConfirmationThenStreamsRedactedOutput) {
    auto app = open_monero();
    QSignalSpy exited(app.get(), &MiningCostApp::miner_exited);
    app->miner_path_var.set(xmrig("exit 3\n"));

    // Unticked: refused, nothing asked.
    seams_->expect_errors(1);
    app->start_mining();
    ASSERT_EQ(seams_->errors.size(), 1u);
    EXPECT_EQ(seams_->errors[0].title.toStdString(), APP_NAME);
    EXPECT_EQ(seams_->errors[0].message.toStdString(),
              "Bitte bestätigen Sie zuerst den Hinweis zu Stromkosten, Wärme und Verschleiß.");
    EXPECT_TRUE(seams_->questions.empty());

    // "No" keeps the tick and starts nothing.
    app->consent_var.set(true);
    seams_->answer_next(false);
    app->start_mining();
    ASSERT_EQ(seams_->questions.size(), 1u);
    EXPECT_EQ(seams_->questions[0].title, QStringLiteral("Mining wirklich starten?"));
    const std::string question = seams_->questions[0].message.toStdString();
    EXPECT_NE(question.find("Coin/Algorithmus: Monero / RandomX\nMiner: XMRig\n"),
              std::string::npos)
        << question;
    EXPECT_NE(
        question.find(running_miner_platform() == MinerPlatform::Windows
                          ? "Manuell ausgewählte EXE; Herkunft wurde von der App nicht geprüft."
                          : "Manuell ausgewähltes Programm; Herkunft wurde von der App nicht "
                            "geprüft."),
        std::string::npos);
    EXPECT_NE(question.find("Geschätzte Stromkosten: 0,0600 € pro Stunde."), std::string::npos);
    EXPECT_TRUE(app->consent_var.get());
    EXPECT_FALSE(app->runner.running());
    EXPECT_TRUE(app->mining_log->toPlainText().isEmpty());

    // Confirmed: the tick is cleared, the start line masks, the output is redacted.
    seams_->answer_next(true);
    app->start_mining();
    EXPECT_FALSE(app->consent_var.get());
    EXPECT_EQ(app->status_var.text(), "Mining läuft. Kostenanzeige beachten.");
    wait_for([&] { return exited.count() == 1; });
    const QString log = app->mining_log->toPlainText();
    EXPECT_TRUE(log.startsWith(QStringLiteral("Start: "))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("login •••••• pass •••••• user ••••••")))
        << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("accepted")));
    EXPECT_TRUE(log.endsWith(QStringLiteral("\nXMRig beendet, Rückgabecode 3.")))
        << log.toStdString();
    EXPECT_EQ(app->status_var.text(), "Mining-Prozess beendet.");

    // The next start needs a fresh tick.
    seams_->errors.clear();
    seams_->expect_errors(1);
    app->start_mining();
    ASSERT_EQ(seams_->errors.size(), 1u);
    EXPECT_TRUE(seams_->errors[0].message.startsWith(QStringLiteral("Bitte bestätigen")));

    // Nothing secret was written anywhere: settings, log, screenshot texts.
    app->preview_mining_command();
    app->save();
    app->tabs().setCurrentIndex(5);
    app->root().show();
    test::save_screenshot(app->root(), QStringLiteral("mining_after_run"));
    expect_no_secret_anywhere({shown_texts(*app)});
    EXPECT_NE(test::read_text(log_path(data_folder()))
                  .find("XMRig wurde für xmr nach Benutzerbestätigung gestartet."),
              std::string::npos);
}

TEST_F(MiningPageTest, StartRefusalsNameTheirCause) {
    auto app = open_monero();
    app->miner_path_var.set(xmrig("exit 0\n"));
    struct Case {
        const char* label;
        std::function<void()> arrange;
        std::string message;
    };
    const Case cases[] = {
        {"empty thread field", [&] { app->threads_var.set(QString()); },
         "CPU-Threads ist keine gültige Zahl."},
        {"node not listening", [&] { app->endpoint_var.set(QStringLiteral("127.0.0.1:1")); },
         "Der Monero-Node ist unter 127.0.0.1:1 nicht erreichbar. Starten und synchronisieren "
         "Sie zuerst den lokalen Dienst auf diesem Rechner."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        c.arrange();
        seams_->errors.clear();
        seams_->questions.clear();
        seams_->expect_errors(1);
        app->consent_var.set(true);
        app->start_mining();
        ASSERT_EQ(seams_->errors.size(), 1u);
        EXPECT_EQ(seams_->errors[0].title, QStringLiteral("Mining starten"));
        EXPECT_EQ(seams_->errors[0].message.toStdString(), c.message);
        EXPECT_TRUE(seams_->questions.empty());
        EXPECT_FALSE(app->runner.running());
        EXPECT_TRUE(app->consent_var.get());
        app->threads_var.set(QStringLiteral("2"));
        app->endpoint_var.set("127.0.0.1:" + std::to_string(server_.port()));
    }
}

TEST_F(MiningPageTest, StopEndsARunningMinerAndTheExitIsLogged) {
    auto app = open_monero();
    QSignalSpy exited(app.get(), &MiningCostApp::miner_exited);
    QSignalSpy stopped(app.get(), &MiningCostApp::miner_stop_finished);
    app->stop_mining();
    EXPECT_EQ(app->status_var.text(), "Kein Miner läuft.");

    app->miner_path_var.set(xmrig("exec sleep 30\n"));
    app->consent_var.set(true);
    seams_->answer_next(true);
    app->start_mining();
    wait_for([&] { return app->mining_log->toPlainText().contains(QStringLiteral("login")); });
    // The benchmark shares the runner and refuses to start meanwhile.
    seams_->errors.clear();
    seams_->expect_errors(1);
    app->run_xmrig_benchmark();
    ASSERT_EQ(seams_->errors.size(), 1u);
    EXPECT_EQ(seams_->errors[0].message, QStringLiteral("Ein XMRig-Prozess läuft bereits."));
    app->stop_mining();
    EXPECT_EQ(app->status_var.text(), "Miner wird beendet …");
    wait_for([&] { return stopped.count() == 2 && exited.count() == 1; });
    EXPECT_FALSE(app->runner.running());
    EXPECT_TRUE(
        app->mining_log->toPlainText().contains(QStringLiteral("XMRig beendet, Rückgabecode 1.")));
}

// A chatty miner cannot grow the log without end: it keeps the last lines, the exit line last.
TEST_F(MiningPageTest, LogKeepsOnlyTheLastLines) {
    auto app = open_monero();
    QSignalSpy exited(app.get(), &MiningCostApp::miner_exited);
    app->miner_path_var.set(
        xmrig("seq 1 " + std::to_string(MINER_OUTPUT_MAX_LINES + 10) + "\nexit 0\n"));
    app->consent_var.set(true);
    seams_->answer_next(true);
    app->start_mining();
    wait_for([&] { return exited.count() == 1; });
    const QStringList lines = app->mining_log->toPlainText().split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), MINER_OUTPUT_MAX_LINES);
    EXPECT_EQ(lines.back(), QStringLiteral("XMRig beendet, Rückgabecode 0."));
    EXPECT_EQ(lines[lines.size() - 2], QString::number(MINER_OUTPUT_MAX_LINES + 10));
    // The exit line and the last 4999 numbers: everything older went first.
    EXPECT_EQ(lines.front(), QString::number(12));
}

// A window destroyed while its miner floods the log, without close() first: no line reaches freed
// memory (AddressSanitizer watches) and no miner is left.
TEST_F(MiningPageTest, DestroyingTheWindowWhileAMinerFloodsItsLogLeavesNoMiner) {
    auto app = open_monero();
    const fs::path pid_file = home_.path() / "miner.pid";
    app->miner_path_var.set(xmrig("echo $$ > '" + pid_file.string() +
                                  "'\ni=0\nwhile :; do i=$((i+1)); echo \"Zeile $i\"; done\n"));
    app->root().findChild<QCheckBox*>(QStringLiteral("consent_box"))->click();
    seams_->answer_next(true);
    button_captioned(app->root(), QStringLiteral("Mining starten")).click();
    wait_for([&] { return app->mining_log->blockCount() > 2000; });
    const std::string pid = test::read_text(pid_file);
    ASSERT_FALSE(pid.empty());
    const fs::path process = "/proc/" + pid.substr(0, pid.find('\n'));
    ASSERT_TRUE(fs::exists(process));
    app.reset();
    EXPECT_FALSE(fs::exists(process)) << "the miner outlived its window";
}

TEST_F(MiningPageTest, CustomCoinRefusesEveryMinerActionInItsOwnBox) {
    write_settings(R"({"coin": "Benutzerdefiniert", "threads": "2"})");
    auto app = open(8);
    app->consent_var.set(true);
    const std::pair<const char*, std::function<void()>> actions[] = {
        {"Befehl prüfen", [&] { app->preview_mining_command(); }},
        {"Mining starten", [&] { app->start_mining(); }},
        {"Miner auswählen", [&] { app->choose_miner(); }},
        {"Miner-Projektseite", [&] { app->open_miner_project(); }},
        {"Miner bereitstellen", [&] { app->prepare_selected_miner(); }},
    };
    for (const auto& [title, action] : actions) {
        SCOPED_TRACE(title);
        seams_->errors.clear();
        seams_->expect_errors(1);
        action();
        ASSERT_EQ(seams_->errors.size(), 1u);
        EXPECT_EQ(seams_->errors[0].title.toStdString(), title);
        EXPECT_EQ(seams_->errors[0].message.toStdString(),
                  "Der Minerstart benötigt ein eingebautes Coin-Profil.");
    }
    EXPECT_TRUE(seams_->questions.empty());
    EXPECT_TRUE(seams_->opened_urls.empty());
    EXPECT_FALSE(app->runner.running());
    EXPECT_FALSE(app->provisioning());
}

TEST_F(MiningPageTest, PreviewMasksAndEndpointDefaultFollowsTheCoin) {
    auto app = open_monero();
    app->miner_path_var.set(xmrig("exit 0\n"));
    app->preview_mining_command();
    const QString log = app->mining_log->toPlainText();
    EXPECT_TRUE(log.startsWith(QStringLiteral("Vorschau: "))) << log.toStdString();
    EXPECT_FALSE(log.contains(QString::fromUtf8(WALLET)));
    EXPECT_EQ(app->status_var.text(),
              "Startbefehl geprüft. Wallet und Zugangsdaten sind in der Anzeige verborgen.");
    const auto* password = app->root().findChild<QLineEdit*>(QStringLiteral("password_entry"));
    ASSERT_NE(password, nullptr);
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
    EXPECT_EQ(password->displayText(), QString(19, QChar(0x2022)));

    // Monero → Bitcoin: XMRig's path is remembered, the default endpoint follows the coin.
    const std::string xmrig_path = app->miner_path_var.text();
    app->endpoint_var.set(QStringLiteral("127.0.0.1:18081"));
    app->selection.coin.set(QStringLiteral("Bitcoin"));
    app->set_coin_defaults();
    EXPECT_EQ(app->active_adapter_key, "cpuminer");
    EXPECT_EQ(app->endpoint_var.text(), "http://127.0.0.1:8332");
    EXPECT_EQ(app->endpoint_label_var.text(), "Lokaler Node (RPC-URL)");
    EXPECT_EQ(app->root()
                  .findChild<QComboBox*>(QStringLiteral("mining_coin_box"))
                  ->currentText()
                  .toStdString(),
              "Bitcoin");
    // A custom local endpoint stays; a remote one is replaced.
    app->endpoint_var.set(QStringLiteral("http://127.0.0.1:18443"));
    app->selection.coin.set(QStringLiteral("Monero"));
    app->set_coin_defaults();
    EXPECT_EQ(app->endpoint_var.text(), "http://127.0.0.1:18443");
    EXPECT_EQ(app->miner_path_var.text(), xmrig_path);
    app->endpoint_var.set(QStringLiteral("pool.example.org:3333"));
    app->set_coin_defaults();
    EXPECT_EQ(app->endpoint_var.text(), "127.0.0.1:18081");
}

// Names of this process's threads (Linux shows at most 15 characters).
std::vector<std::string> thread_names() {
    std::vector<std::string> names;
    for (const auto& task : fs::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        names.push_back(name);
    }
    return names;
}

bool has_thread(const std::string& name) {
    const auto names = thread_names();
    return std::find(names.begin(), names.end(), name.substr(0, 15)) != names.end();
}

// Folders and files below the miners folder, relative, sorted.
std::vector<std::string> miners_tree(const fs::path& root) {
    std::vector<std::string> names;
    if (!fs::exists(root)) return names;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        names.push_back(fs::relative(entry.path(), root).generic_string());
    std::sort(names.begin(), names.end());
    return names;
}

class ProvisioningPageTest : public MiningPageTest {
  protected:
    fs::path miners() const { return miner_storage_root(data_folder()); }

    // Confirms the download of the published release and waits for its end.
    void provision(MiningCostApp& app) {
        QSignalSpy finished(&app, &MiningCostApp::miner_provisioning_finished);
        seams_->answer_next(true);
        app.prepare_selected_miner();
        wait_for([&] { return finished.count() == 1; });
    }
};

// The whole way through the page: provision (with a partial download on screen), preview, start,
// stop, save; no secret reaches a file or a screenshot, and provisioning starts no miner.
TEST_F(ProvisioningPageTest, ConfirmedDownloadInstallsWithProgressAndStartsNothing) {
    auto app = open_monero();
    auto statuses = status_history(*app);
    const std::string script =
        "cat '" + test::fixture_path("xmrig_log_mining_accepted_6.17.0_linux.txt").string() +
        "'\necho \"login $4 pass " + PASSWORD + "\"\nexec sleep 30\n";
    const ReleaseArchive archive = publish_release("xmrig", "6.26.0", script, std::size_t{300});
    QSignalSpy finished(app.get(), &MiningCostApp::miner_provisioning_finished);
    seams_->answer_next(true);
    app->prepare_selected_miner();
    EXPECT_EQ(app->status_var.text(), "Aktuelles offizielles XMRig-Release wird geprüft …");

    // Held after 300 bytes: the bar shows the partial download beside its text.
    auto* bar = app->provisioning_bar;
    wait_for([&] { return bar->value() > 0; });
    ASSERT_EQ(seams_->questions.size(), 1u);
    EXPECT_EQ(seams_->questions[0].title, QStringLiteral("XMRig herunterladen?"));
    EXPECT_TRUE(seams_->questions[0].message.startsWith(QString::fromStdString(
        "Offizielles Repository: xmrig/xmrig\nRelease: v6.26.0\nPaket: " + archive.asset_name +
        " (0.0 MiB)\n\n")))
        << seams_->questions[0].message.toStdString();
    const int percent = static_cast<int>(300 * 100 / archive.bytes.size());
    EXPECT_EQ(bar->value(), percent);
    EXPECT_EQ(app->status_var.text(), "Download: " + std::to_string(percent) + " %");
    EXPECT_EQ(app->provisioning_text_var.text(), app->status_var.text());
    wait_for([] { return has_thread("miner-provisioning"); });
    EXPECT_FALSE(app->provisioning_row->isHidden());
    app->tabs().setCurrentIndex(5);
    app->root().show();
    QTest::qWait(50);  // the page settles its layout after the row appeared
    test::save_screenshot(app->root(), QStringLiteral("mining_provisioning"));
    std::vector<std::string> screenshots{shown_texts(*app)};

    github_.release_held();
    wait_for([&] { return finished.count() == 1; });
    const fs::path installed = installed_miner_path("xmrig", miners());
    ASSERT_FALSE(installed.empty());
    EXPECT_EQ(installed.filename().string(), archive.executable_name);
    EXPECT_EQ(app->miner_path_var.text(), installed.string());
    EXPECT_EQ(app->xmrig_var.text(), installed.string()) << "the benchmark page's XMRig too";
    EXPECT_EQ(app->status_var.text(), "XMRig v6.26.0 ist bereit. Mining wurde nicht gestartet.");
    EXPECT_TRUE(app->mining_log->toPlainText().contains(
        QStringLiteral("Bereitgestellt: XMRig v6.26.0; lokaler SHA-256-Wert gespeichert; keine "
                       "separate Upstream-Prüfsumme vorhanden.")));
    EXPECT_TRUE(app->provisioning_row->isHidden());
    EXPECT_EQ(app->runner.generation(), 0u) << "provisioning never starts a miner";
    const std::vector<std::string> expected_steps{
        "XMRig wird bereitgestellt …", "Download: " + std::to_string(percent) + " %",
        "Download: 100 %", "Paket wird sicher entpackt …",
        "XMRig v6.26.0 ist bereit. Mining wurde nicht gestartet."};
    // The checksum check after a download is no second look at a kept archive.
    std::vector<std::string> steps;
    for (const std::string& status : *statuses)
        if ((std::find(expected_steps.begin(), expected_steps.end(), status) !=
                 expected_steps.end() ||
             status == "Vorhandenes Download-Paket wird geprüft …") &&
            (steps.empty() || steps.back() != status))
            steps.push_back(status);
    EXPECT_EQ(steps, expected_steps);

    // Windows archives carry no Unix modes; here the installed script must be made runnable.
    fs::permissions(installed, fs::perms::owner_all);
    app->preview_mining_command();
    app->consent_var.set(true);
    seams_->answer_next(true);
    app->start_mining();
    ASSERT_EQ(seams_->questions.size(), 2u);
    EXPECT_TRUE(seams_->questions[1].message.contains(QStringLiteral(
        "Bereitgestellt aus xmrig/xmrig v6.26.0; keine separate Upstream-Prüfsumme.")))
        << seams_->questions[1].message.toStdString();
    wait_for([&] { return app->mining_log->toPlainText().contains(QStringLiteral("login")); });
    test::save_screenshot(app->root(), QStringLiteral("mining_running"));
    screenshots.push_back(shown_texts(*app));
    QSignalSpy exited(app.get(), &MiningCostApp::miner_exited);
    app->stop_mining();
    wait_for([&] { return exited.count() == 1; });
    app->save();
    expect_no_secret_anywhere(screenshots);
    const std::string settings = test::read_text(settings_path(data_folder()));
    EXPECT_NE(settings.find(archive.executable_name), std::string::npos)
        << "the installed path is remembered";
}

TEST_F(ProvisioningPageTest, CancelAndFailureKeepTheEarlierInstallation) {
    auto app = open_monero();
    publish_release("xmrig", "6.25.0", "exit 0\n");
    provision(*app);
    const fs::path earlier = installed_miner_path("xmrig", miners());
    ASSERT_FALSE(earlier.empty());
    ASSERT_EQ(app->miner_path_var.text(), earlier.string());
    const std::vector<std::string> before = miners_tree(miners());
    seams_->errors.clear();

    struct Case {
        const char* label;
        std::function<void()> arrange;  // before the download is confirmed
        std::function<void()> act;      // while the download is held
        std::string status;
        std::string error;  // empty: no box
    };
    const ReleaseArchive next = publish_release("xmrig", "6.26.0", "exit 0\n", std::size_t{200});
    const std::string download = "/web/xmrig/xmrig/releases/download/v6.26.0/" + next.asset_name;
    const Case cases[] = {
        {"cancelled mid-download", [] {},
         [&] {
             wait_for([&] { return app->status_var.text().starts_with("Download: "); });
             app->cancel_miner_provisioning();
         },
         "Miner-Bereitstellung abgebrochen. Es wurde nichts installiert.", ""},
        {"download refused by the server",
         [&] {
             github_.serve(download, {404, "{}", std::nullopt, {}});
         },
         [] {}, "", "Miner bereitstellen"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        seams_->errors.clear();
        if (!c.error.empty()) seams_->expect_errors(1);
        c.arrange();
        QSignalSpy finished(app.get(), &MiningCostApp::miner_provisioning_finished);
        seams_->answer_next(true);
        app->prepare_selected_miner();
        c.act();
        wait_for([&] { return finished.count() == 1; });
        if (c.error.empty()) {
            EXPECT_TRUE(seams_->errors.empty());
            EXPECT_EQ(app->status_var.text(), c.status);
        } else {
            ASSERT_EQ(seams_->errors.size(), 1u);
            EXPECT_EQ(seams_->errors[0].title.toStdString(), c.error);
            EXPECT_FALSE(seams_->errors[0].message.isEmpty());
        }
        EXPECT_EQ(installed_miner_path("xmrig", miners()), earlier);
        EXPECT_EQ(app->miner_path_var.text(), earlier.string());
        EXPECT_EQ(miners_tree(miners()), before) << "nothing half installed, no partial archive";
        EXPECT_FALSE(app->provisioning());
    }
}

TEST_F(ProvisioningPageTest, CoinSwitchedDuringTheLookupDownloadsOnlyForTheSameMiner) {
    write_settings(R"({"coin": "Ravencoin", "threads": "2"})");
    auto app = open(8);
    ASSERT_EQ(app->active_adapter_key, "trex");
    app->tabs().setCurrentIndex(5);
    app->root().show();
    QTest::qWait(50);  // the three-line note settles its height
    test::save_screenshot(app->root(), QStringLiteral("mining_idle_trex"));
    auto statuses = status_history(*app);
    const ReleaseArchive archive = publish_release("trex", "0.26.8", "exit 0\n", std::nullopt,
                                                   std::chrono::milliseconds(1500));
    struct Case {
        const char* switch_to;
        bool asked;
        std::string status;
    };
    const Case cases[] = {
        {"Monero", false,
         "Coin wurde während der Release-Prüfung gewechselt; kein Download gestartet."},
        {"Ethereum Classic", true, "Miner-Download abgebrochen."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.switch_to);
        app->selection.coin.set(QStringLiteral("Ravencoin"));
        app->set_coin_defaults();
        seams_->questions.clear();
        statuses->clear();
        QSignalSpy finished(app.get(), &MiningCostApp::miner_provisioning_finished);
        if (c.asked) seams_->answer_next(false);
        app->prepare_selected_miner();
        wait_for([] { return has_thread("miner-release-check"); });
        app->selection.coin.set(QString::fromUtf8(c.switch_to));
        app->set_coin_defaults();
        wait_for([&] { return finished.count() == 1; });
        EXPECT_EQ(seams_->questions.size(), c.asked ? 1u : 0u);
        if (c.asked) {
            EXPECT_EQ(seams_->questions[0].title, QStringLiteral("T-Rex herunterladen?"));
        }
        EXPECT_NE(std::find(statuses->begin(), statuses->end(), c.status), statuses->end());
    }
    EXPECT_EQ(github_.hits("/web/trexminer/T-Rex/releases/download/v0.26.8/" + archive.asset_name),
              0);
    EXPECT_TRUE(miners_tree(miners()).empty());
}

// The announced size in MiB with one decimal, the exact value rounded to nearest, ties to even.
TEST_F(ProvisioningPageTest, DeclinedConfirmationNamesTheSizeAndDownloadsNothing) {
    auto app = open_monero();
    app->tabs().setCurrentIndex(5);
    app->root().show();
    test::save_screenshot(app->root(), QStringLiteral("mining_idle"));
    const std::pair<std::uint64_t, const char*> sizes[] = {
        {262144, "0.2"},   // 0.25 exactly
        {786432, "0.8"},   // 0.75 exactly
        {1310720, "1.2"},  // 1.25 exactly
        {1048575, "1.0"}, {167772160, "160.0"},
    };
    for (const auto& [bytes, mib] : sizes) {
        SCOPED_TRACE(mib);
        seams_->questions.clear();
        ReleaseInfo release;
        release.adapter_key = "xmrig";
        release.tag = "v6.26.0";
        release.asset_name = asset_name_for(get_adapter("xmrig"), "6.26.0");
        release.asset_url =
            github_.base() + "/web/xmrig/xmrig/releases/download/v6.26.0/" + release.asset_name;
        release.asset_size = bytes;
        seams_->answer_next(false);
        app->confirm_miner_download("xmrig", release);
        ASSERT_EQ(seams_->questions.size(), 1u);
        EXPECT_EQ(seams_->questions[0].message.toStdString(),
                  "Offizielles Repository: xmrig/xmrig\nRelease: v6.26.0\nPaket: " +
                      release.asset_name + " (" + mib +
                      " MiB)\n\nDie Datei stammt von einem unabhängigen Drittanbieter und kann "
                      "von Virenschutzsoftware beanstandet werden. Die App prüft Paketpfade und "
                      "eine verfügbare SHA-256-Prüfsumme. Lizenz und Bedingungen des "
                      "Miner-Projekts gelten.\n\nXMRig verwendet standardmäßig eine "
                      "Entwickler-Donation von 1 %.\n\nDer Download startet noch kein Mining. "
                      "Jetzt herunterladen?");
        EXPECT_EQ(app->status_var.text(), "Miner-Download abgebrochen.");
    }
    EXPECT_FALSE(app->provisioning());
    EXPECT_TRUE(miners_tree(miners()).empty());
}

}  // namespace
}  // namespace tarvelo::gui::test_pages
