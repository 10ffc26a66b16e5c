#include "miner_pages_support.h"

#include "support/fake_power_tree.h"

#include "common/app_metadata.h"
#include "common/app_paths.h"
#include "state/settings_store.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScrollArea>

#include <fstream>
#include <regex>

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
        QWidget& root = app->root();
        type_into(root, "endpoint_entry", local_node());
        type_into(root, "wallet_entry", WALLET);
        type_into(root, "password_entry", PASSWORD);
        type_into(root, "rpc_user_entry", RPC_USER);
        return app;
    }

    // The loopback server stands in for the local node.
    std::string local_node() const { return "127.0.0.1:" + std::to_string(server_.port()); }

    static QString mining_log(MiningCostApp& app) {
        return shown_text<QPlainTextEdit>(app.root(), "mining_log");
    }
    static bool consent_ticked(MiningCostApp& app) {
        return control<QCheckBox>(app.root(), "consent_box").isChecked();
    }
    // The log's last line once the miner has ended.
    static bool miner_ended(MiningCostApp& app) {
        return mining_log(app).contains(QStringLiteral("XMRig beendet, Rückgabecode"));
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

    // Records every text the status bar shows, as later ones (live data) may replace the one of
    // interest.
    std::shared_ptr<std::vector<std::string>> status_history(MiningCostApp& app) {
        auto history = std::make_shared<std::vector<std::string>>();
        auto* bar = &control<QLabel>(app.root(), "status_bar");
        QObject::connect(&app.status_var, &TextVar::changed, bar,
                         [history, bar] { history->push_back(bar->text().toStdString()); });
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
    QWidget& root = app->root();
    type_into(root, "miner_path_entry", xmrig("exit 3\n"));

    // Unticked: refused, nothing asked.
    seams_->expect_errors(1);
    click(root, "Mining starten");
    ASSERT_EQ(seams_->errors.size(), 1u);
    EXPECT_EQ(seams_->errors[0].title.toStdString(), APP_NAME);
    EXPECT_EQ(seams_->errors[0].message.toStdString(),
              "Bitte bestätigen Sie zuerst den Hinweis zu Stromkosten, Wärme und Verschleiß.");
    EXPECT_TRUE(seams_->questions.empty());

    // "No" keeps the tick and starts nothing.
    set_consent(root, true);
    seams_->answer_next(false);
    click(root, "Mining starten");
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
    EXPECT_TRUE(consent_ticked(*app));
    QTest::qWait(100);
    EXPECT_TRUE(mining_log(*app).isEmpty()) << "nothing started";

    // Confirmed: the tick is cleared, the start line masks, the output is redacted.
    seams_->answer_next(true);
    click(root, "Mining starten");
    EXPECT_FALSE(consent_ticked(*app));
    EXPECT_EQ(status_bar(root), QStringLiteral("Mining läuft. Kostenanzeige beachten."));
    wait_for([&] { return miner_ended(*app); });
    const QString log = mining_log(*app);
    EXPECT_TRUE(log.startsWith(QStringLiteral("Start: "))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("login •••••• pass •••••• user ••••••")))
        << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("accepted")));
    EXPECT_TRUE(log.endsWith(QStringLiteral("\nXMRig beendet, Rückgabecode 3.")))
        << log.toStdString();
    EXPECT_EQ(status_bar(root), QStringLiteral("Mining-Prozess beendet."));

    // The next start needs a fresh tick.
    seams_->errors.clear();
    seams_->expect_errors(1);
    click(root, "Mining starten");
    ASSERT_EQ(seams_->errors.size(), 1u);
    EXPECT_TRUE(seams_->errors[0].message.startsWith(QStringLiteral("Bitte bestätigen")));

    // Nothing secret was written anywhere: settings, log, screenshot texts.
    click(root, "Befehl prüfen");
    choose_menu(app->root(), "Datei", "Einstellungen speichern");
    show_page(app->root(), "Mining vorbereiten");
    test::save_screenshot(root, QStringLiteral("mining_after_run"));
    expect_no_secret_anywhere({shown_texts(*app)});
    EXPECT_NE(test::read_text(log_path(data_folder()))
                  .find("XMRig wurde für xmr nach Benutzerbestätigung gestartet."),
              std::string::npos);
}

TEST_F(MiningPageTest, StartRefusalsNameTheirCause) {
    auto app = open_monero();
    QWidget& root = app->root();
    type_into(root, "miner_path_entry", xmrig("exit 0\n"));
    struct Case {
        const char* label;
        const char* entry;
        const char* typed;
        std::string message;
    };
    const Case cases[] = {
        {"empty thread field", "threads_entry", "", "CPU-Threads ist keine gültige Zahl."},
        {"node not listening", "endpoint_entry", "127.0.0.1:1",
         "Der Monero-Node ist unter 127.0.0.1:1 nicht erreichbar. Starten und synchronisieren "
         "Sie zuerst den lokalen Dienst auf diesem Rechner."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        type_into(root, c.entry, c.typed);
        seams_->errors.clear();
        seams_->questions.clear();
        seams_->expect_errors(1);
        set_consent(root, true);
        click(root, "Mining starten");
        ASSERT_EQ(seams_->errors.size(), 1u);
        EXPECT_EQ(seams_->errors[0].title, QStringLiteral("Mining starten"));
        EXPECT_EQ(seams_->errors[0].message.toStdString(), c.message);
        EXPECT_TRUE(seams_->questions.empty());
        EXPECT_TRUE(mining_log(*app).isEmpty()) << "nothing started";
        EXPECT_TRUE(consent_ticked(*app));
        type_into(root, "threads_entry", "2");
        type_into(root, "endpoint_entry", local_node());
    }
}

TEST_F(MiningPageTest, StopEndsARunningMinerAndTheExitIsLogged) {
    // A CPU package drawing 60 W while the miner runs.
    test::FakePowerTree power;
    power.add_zone(0, "package-0", 262143328850);
    power.run_counter(0, 60.0, 262143328850, 1000000);
    power.start_counters();
    sysfs_root_ = power.root();
    auto app = open_monero();
    QWidget& root = app->root();
    auto& measured = control<QWidget>(app->mining_page(), "mining_power");
    EXPECT_TRUE(measured.isHidden());
    click(root, "Mining stoppen");
    EXPECT_EQ(status_bar(root), QStringLiteral("Kein Miner läuft."));

    const fs::path pid_file = home_.path() / "miner.pid";
    type_into(root, "miner_path_entry",
              xmrig("echo $$ > '" + pid_file.string() + "'\nexec sleep 30\n"));
    set_consent(root, true);
    seams_->answer_next(true);
    click(root, "Mining starten");
    wait_for([&] { return mining_log(*app).contains(QStringLiteral("login")); });
    // The measured power and its running cost beside the estimate (40 ct/kWh).
    EXPECT_FALSE(measured.isHidden());
    const std::regex running(
        "Gemessene Leistung: (\\d+),\\d W · Stromkosten laufend: "
        "0,0\\d{3} € pro Stunde");
    std::string figures;
    wait_for([&] {
        figures = shown_text<QLabel>(measured, "measured_power_figures").toStdString();
        return std::regex_match(figures, running);
    });
    control<QScrollArea>(root, "mining_scroll").ensureWidgetVisible(&measured);
    test::save_screenshot(root, QStringLiteral("mining_measured_power"));
    const std::string pid = test::read_text(pid_file);
    const fs::path process = "/proc/" + pid.substr(0, pid.find('\n'));
    ASSERT_TRUE(fs::exists(process));
    // The benchmark shares the runner and refuses to start meanwhile.
    type_into(root, "xmrig_path_entry", xmrig("exit 0\n"));
    seams_->errors.clear();
    seams_->expect_errors(1);
    click(root, "RandomX-Benchmark starten");
    ASSERT_EQ(seams_->errors.size(), 1u);
    EXPECT_EQ(seams_->errors[0].message, QStringLiteral("Ein XMRig-Prozess läuft bereits."));
    click(root, "Mining stoppen");
    EXPECT_EQ(status_bar(root), QStringLiteral("Miner wird beendet …"));
    wait_for([&] { return miner_ended(*app); });
    EXPECT_TRUE(mining_log(*app).contains(QStringLiteral("XMRig beendet, Rückgabecode 1.")));
    wait_for([&] {
        return shown_text<QLabel>(measured, "measured_power_figures")
            .startsWith(QStringLiteral("Gemessene Leistung im Mittel: "));
    });
    wait_for([&] { return !fs::exists(process); });
}

// A chatty miner cannot grow the log without end: it keeps the last lines, the exit line last.
TEST_F(MiningPageTest, LogKeepsOnlyTheLastLines) {
    auto app = open_monero();
    QWidget& root = app->root();
    type_into(root, "miner_path_entry", xmrig("seq 1 5010\nexit 0\n"));
    set_consent(root, true);
    seams_->answer_next(true);
    click(root, "Mining starten");
    wait_for([&] { return miner_ended(*app); });
    const QStringList lines = mining_log(*app).split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 5000);
    EXPECT_EQ(lines.back(), QStringLiteral("XMRig beendet, Rückgabecode 0."));
    EXPECT_EQ(lines[lines.size() - 2], QStringLiteral("5010"));
    // The exit line and the last 4999 numbers: everything older went first.
    EXPECT_EQ(lines.front(), QStringLiteral("12"));
}

// A window destroyed while its miner floods the log, without close() first: no line reaches freed
// memory (AddressSanitizer watches) and no miner is left.
TEST_F(MiningPageTest, DestroyingTheWindowWhileAMinerFloodsItsLogLeavesNoMiner) {
    auto app = open_monero();
    QWidget& root = app->root();
    const fs::path pid_file = home_.path() / "miner.pid";
    type_into(root, "miner_path_entry",
              xmrig("echo $$ > '" + pid_file.string() +
                    "'\ni=0\nwhile :; do i=$((i+1)); echo \"Zeile $i\"; done\n"));
    set_consent(root, true);
    seams_->answer_next(true);
    click(root, "Mining starten");
    wait_for([&] {
        return control<QPlainTextEdit>(root, "mining_log").document()->blockCount() > 2000;
    });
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
    QWidget& root = app->root();
    set_consent(root, true);
    const std::pair<const char*, const char*> actions[] = {
        {"Befehl prüfen", "Befehl prüfen"},
        {"Mining starten", "Mining starten"},
        {"Auswählen", "Miner auswählen"},
        {"Offizielle Projektseite", "Miner-Projektseite"},
        {"Miner automatisch bereitstellen", "Miner bereitstellen"},
    };
    for (const auto& [caption, title] : actions) {
        SCOPED_TRACE(caption);
        seams_->errors.clear();
        seams_->expect_errors(1);
        click(root, caption);
        ASSERT_EQ(seams_->errors.size(), 1u);
        EXPECT_EQ(seams_->errors[0].title.toStdString(), title);
        EXPECT_EQ(seams_->errors[0].message.toStdString(),
                  "Der Minerstart benötigt ein eingebautes Coin-Profil.");
    }
    EXPECT_TRUE(seams_->questions.empty());
    EXPECT_TRUE(seams_->opened_urls.empty());
    EXPECT_TRUE(seams_->file_dialogs.empty());
    EXPECT_TRUE(mining_log(*app).isEmpty()) << "nothing started";
    EXPECT_TRUE(control<QWidget>(root, "provisioning_row").isHidden());
    EXPECT_EQ(github_.hits_total(), 0) << "no release looked up";
}

TEST_F(MiningPageTest, PreviewMasksAndEndpointDefaultFollowsTheCoin) {
    auto app = open_monero();
    QWidget& root = app->root();
    const std::string xmrig_path = xmrig("exit 0\n");
    type_into(root, "miner_path_entry", xmrig_path);
    click(root, "Befehl prüfen");
    const QString log = mining_log(*app);
    EXPECT_TRUE(log.startsWith(QStringLiteral("Vorschau: "))) << log.toStdString();
    EXPECT_FALSE(log.contains(QString::fromUtf8(WALLET)));
    EXPECT_EQ(status_bar(root),
              QStringLiteral(
                  "Startbefehl geprüft. Wallet und Zugangsdaten sind in der Anzeige verborgen."));
    const auto& password = control<QLineEdit>(root, "password_entry");
    EXPECT_EQ(password.echoMode(), QLineEdit::Password);
    EXPECT_EQ(password.displayText(), QString(19, QChar(0x2022)));

    // Monero → Bitcoin: XMRig's path is remembered, the default endpoint follows the coin.
    auto& coin_box = control<QComboBox>(root, "mining_coin_box");
    type_into(root, "endpoint_entry", "127.0.0.1:18081");
    choose(coin_box, "Bitcoin");
    EXPECT_TRUE(shown_text<QLabel>(root, "miner_info").startsWith(QStringLiteral("cpuminer-opt")))
        << shown_text<QLabel>(root, "miner_info").toStdString();
    EXPECT_EQ(shown_text<QLineEdit>(root, "endpoint_entry"),
              QStringLiteral("http://127.0.0.1:8332"));
    bool endpoint_label_shown = false;
    for (const QLabel* l : root.findChildren<QLabel*>())
        if (l->text() == QStringLiteral("Lokaler Node (RPC-URL)")) endpoint_label_shown = true;
    EXPECT_TRUE(endpoint_label_shown);
    EXPECT_EQ(shown_text<QComboBox>(root, "calculation_coin_box"), QStringLiteral("Bitcoin"));
    // A custom local endpoint stays; a remote one is replaced.
    type_into(root, "endpoint_entry", "http://127.0.0.1:18443");
    choose(coin_box, "Monero");
    EXPECT_EQ(shown_text<QLineEdit>(root, "endpoint_entry"),
              QStringLiteral("http://127.0.0.1:18443"));
    EXPECT_EQ(shown_text<QLineEdit>(root, "miner_path_entry").toStdString(), xmrig_path);
    type_into(root, "endpoint_entry", "pool.example.org:3333");
    choose(coin_box, "Bitcoin");
    EXPECT_EQ(shown_text<QLineEdit>(root, "endpoint_entry"),
              QStringLiteral("http://127.0.0.1:8332"));
    choose(coin_box, "Monero");
    EXPECT_EQ(shown_text<QLineEdit>(root, "endpoint_entry"), QStringLiteral("127.0.0.1:18081"));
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

    // Confirms the download of the published release and waits until the log names it ready.
    void provision(MiningCostApp& app, const std::string& version) {
        seams_->answer_next(true);
        click(app.root(), "Miner automatisch bereitstellen");
        wait_for([&] {
            return mining_log(app).contains(
                QString::fromStdString("Bereitgestellt: XMRig v" + version));
        });
    }

    static bool provisioning_shown(MiningCostApp& app) {
        return !control<QWidget>(app.root(), "provisioning_row").isHidden();
    }
};

// The whole way through the page: provision (with a partial download on screen), preview, start,
// stop, save; no secret reaches a file or a screenshot, and provisioning starts no miner.
TEST_F(ProvisioningPageTest, ConfirmedDownloadInstallsWithProgressAndStartsNothing) {
    auto app = open_monero();
    QWidget& root = app->root();
    auto statuses = status_history(*app);
    const fs::path started = home_.path() / "started.txt";
    const std::string script =
        "echo gestartet >> '" + started.string() + "'\ncat '" +
        test::fixture_path("xmrig_log_mining_accepted_6.17.0_linux.txt").string() +
        "'\necho \"login $4 pass " + PASSWORD + "\"\nexec sleep 30\n";
    const ReleaseArchive archive = publish_release("xmrig", "6.26.0", script, std::size_t{300});
    seams_->answer_next(true);
    click(root, "Miner automatisch bereitstellen");
    EXPECT_EQ(status_bar(root),
              QStringLiteral("Aktuelles offizielles XMRig-Release wird geprüft …"));

    // Held after 300 bytes: the bar shows the partial download beside its text.
    auto& bar = control<QProgressBar>(root, "provisioning_bar");
    wait_for([&] { return bar.value() > 0; });
    ASSERT_EQ(seams_->questions.size(), 1u);
    EXPECT_EQ(seams_->questions[0].title, QStringLiteral("XMRig herunterladen?"));
    EXPECT_TRUE(seams_->questions[0].message.startsWith(QString::fromStdString(
        "Offizielles Repository: xmrig/xmrig\nRelease: v6.26.0\nPaket: " + archive.asset_name +
        " (0.0 MiB)\n\n")))
        << seams_->questions[0].message.toStdString();
    const int percent = static_cast<int>(300 * 100 / archive.bytes.size());
    EXPECT_EQ(bar.value(), percent);
    EXPECT_EQ(status_bar(root).toStdString(), "Download: " + std::to_string(percent) + " %");
    EXPECT_EQ(shown_text<QLabel>(root, "provisioning_text"), status_bar(root));
    EXPECT_TRUE(provisioning_shown(*app));
    show_page(app->root(), "Mining vorbereiten");
    QTest::qWait(50);  // the page settles its layout after the row appeared
    EXPECT_TRUE(button_captioned(root, QStringLiteral("Bereitstellung abbrechen")).isVisible());
    test::save_screenshot(root, QStringLiteral("mining_provisioning"));
    std::vector<std::string> screenshots{shown_texts(*app)};

    github_.release_held();
    wait_for([&] {
        return mining_log(*app).contains(
            QStringLiteral("Bereitgestellt: XMRig v6.26.0; lokaler SHA-256-Wert gespeichert; keine "
                           "separate Upstream-Prüfsumme vorhanden."));
    });
    const fs::path installed = installed_miner_path("xmrig", miners());
    ASSERT_FALSE(installed.empty());
    EXPECT_EQ(installed.filename().string(), archive.executable_name);
    EXPECT_EQ(shown_text<QLineEdit>(root, "miner_path_entry").toStdString(), installed.string());
    EXPECT_EQ(shown_text<QLineEdit>(root, "xmrig_path_entry").toStdString(), installed.string())
        << "the benchmark page's XMRig too";
    EXPECT_EQ(status_bar(root),
              QStringLiteral("XMRig v6.26.0 ist bereit. Mining wurde nicht gestartet."));
    EXPECT_FALSE(provisioning_shown(*app));
    EXPECT_FALSE(fs::exists(started)) << "provisioning never starts a miner";
    EXPECT_EQ(github_.hits("/web/xmrig/xmrig/releases/download/v6.26.0/" + archive.asset_name), 1);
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
    click(root, "Befehl prüfen");
    set_consent(root, true);
    seams_->answer_next(true);
    click(root, "Mining starten");
    ASSERT_EQ(seams_->questions.size(), 2u);
    EXPECT_TRUE(seams_->questions[1].message.contains(QStringLiteral(
        "Bereitgestellt aus xmrig/xmrig v6.26.0; keine separate Upstream-Prüfsumme.")))
        << seams_->questions[1].message.toStdString();
    wait_for([&] { return mining_log(*app).contains(QStringLiteral("login")); });
    EXPECT_EQ(test::read_text(started), "gestartet\n");
    test::save_screenshot(root, QStringLiteral("mining_running"));
    screenshots.push_back(shown_texts(*app));
    click(root, "Mining stoppen");
    wait_for([&] { return miner_ended(*app); });
    choose_menu(app->root(), "Datei", "Einstellungen speichern");
    expect_no_secret_anywhere(screenshots);
    const std::string settings = test::read_text(settings_path(data_folder()));
    EXPECT_NE(settings.find(archive.executable_name), std::string::npos)
        << "the installed path is remembered";
}

TEST_F(ProvisioningPageTest, CancelAndFailureKeepTheEarlierInstallation) {
    auto app = open_monero();
    QWidget& root = app->root();
    publish_release("xmrig", "6.25.0", "exit 0\n");
    provision(*app, "6.25.0");
    const fs::path earlier = installed_miner_path("xmrig", miners());
    ASSERT_FALSE(earlier.empty());
    ASSERT_EQ(shown_text<QLineEdit>(root, "miner_path_entry").toStdString(), earlier.string());
    const std::vector<std::string> before = miners_tree(miners());
    seams_->errors.clear();

    struct Case {
        const char* label;
        std::function<void()> arrange;  // before the download is confirmed
        std::function<void()> act;      // while the download is held
        std::string status;             // empty: an error box
        std::string error;              // the box's title
    };
    const ReleaseArchive next = publish_release("xmrig", "6.26.0", "exit 0\n", std::size_t{200});
    const std::string download = "/web/xmrig/xmrig/releases/download/v6.26.0/" + next.asset_name;
    const Case cases[] = {
        {"cancelled mid-download", [] {},
         [&] {
             wait_for([&] { return status_bar(root).startsWith(QStringLiteral("Download: ")); });
             click(root, "Bereitstellung abbrechen");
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
        const int downloads = github_.hits(download);
        seams_->answer_next(true);
        click(root, "Miner automatisch bereitstellen");
        c.act();
        if (c.error.empty()) {
            wait_for([&] { return status_bar(root).toStdString() == c.status; });
            EXPECT_TRUE(seams_->errors.empty());
        } else {
            wait_for([&] { return !seams_->errors.empty(); });
            ASSERT_EQ(seams_->errors.size(), 1u);
            EXPECT_EQ(seams_->errors[0].title.toStdString(), c.error);
            EXPECT_FALSE(seams_->errors[0].message.isEmpty());
        }
        EXPECT_EQ(github_.hits(download), downloads + 1);
        wait_for([&] { return !provisioning_shown(*app); });
        EXPECT_EQ(installed_miner_path("xmrig", miners()), earlier);
        EXPECT_EQ(shown_text<QLineEdit>(root, "miner_path_entry").toStdString(), earlier.string());
        EXPECT_EQ(miners_tree(miners()), before) << "nothing half installed, no partial archive";
    }
}

TEST_F(ProvisioningPageTest, CoinSwitchedDuringTheLookupDownloadsOnlyForTheSameMiner) {
    write_settings(R"({"coin": "Ravencoin", "threads": "2"})");
    auto app = open(8);
    QWidget& root = app->root();
    ASSERT_TRUE(shown_text<QLabel>(root, "miner_info").startsWith(QStringLiteral("T-Rex: ")));
    show_page(app->root(), "Mining vorbereiten");
    QTest::qWait(50);  // the three-line note settles its height
    test::save_screenshot(root, QStringLiteral("mining_idle_trex"));
    auto statuses = status_history(*app);
    const ReleaseArchive archive = publish_release("trex", "0.26.8", "exit 0\n", std::nullopt,
                                                   std::chrono::milliseconds(1500));
    const std::string lookup = "/api/repos/trexminer/T-Rex/releases/latest";
    auto& coin_box = control<QComboBox>(root, "mining_coin_box");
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
        choose(coin_box, "Ravencoin");
        seams_->questions.clear();
        statuses->clear();
        if (c.asked) seams_->answer_next(false);
        const int lookups = github_.hits(lookup);
        click(root, "Miner automatisch bereitstellen");
        // The lookup has reached GitHub, whose reply takes 1.5 s.
        wait_for([&] { return github_.hits(lookup) == lookups + 1; });
        choose(coin_box, c.switch_to);
        wait_for([&] {
            return std::find(statuses->begin(), statuses->end(), c.status) != statuses->end();
        });
        EXPECT_EQ(seams_->questions.size(), c.asked ? 1u : 0u);
        if (c.asked) {
            EXPECT_EQ(seams_->questions[0].title, QStringLiteral("T-Rex herunterladen?"));
        }
    }
    EXPECT_EQ(github_.hits("/web/trexminer/T-Rex/releases/download/v0.26.8/" + archive.asset_name),
              0);
    EXPECT_TRUE(miners_tree(miners()).empty());
}

// The announced size in MiB with one decimal, the exact value rounded to nearest, ties to even.
TEST_F(ProvisioningPageTest, DeclinedConfirmationNamesTheSizeAndDownloadsNothing) {
    auto app = open_monero();
    QWidget& root = app->root();
    show_page(app->root(), "Mining vorbereiten");
    test::save_screenshot(root, QStringLiteral("mining_idle"));
    const std::string asset = asset_name_for(get_adapter("xmrig"), "6.26.0");
    const std::string download = "/xmrig/xmrig/releases/download/v6.26.0/" + asset;
    const std::pair<std::uint64_t, const char*> sizes[] = {
        {262144, "0.2"},   // 0.25 exactly
        {786432, "0.8"},   // 0.75 exactly
        {1310720, "1.2"},  // 1.25 exactly
        {1048575, "1.0"}, {167772160, "160.0"},
    };
    for (const auto& [bytes, mib] : sizes) {
        SCOPED_TRACE(mib);
        seams_->questions.clear();
        github_.serve(
            "/api/repos/xmrig/xmrig/releases/latest",
            {200,
             "{\"tag_name\": \"v6.26.0\", \"assets\": [{\"name\": \"" + asset +
                 "\", \"size\": " + std::to_string(bytes) + ", \"browser_download_url\": \"" +
                 github_.base() + "/web" + download + "\"}]}",
             std::nullopt,
             {}});
        seams_->answer_next(false);
        click(root, "Miner automatisch bereitstellen");
        wait_for([&] { return seams_->questions.size() == 1; });
        EXPECT_EQ(status_bar(root), QStringLiteral("Miner-Download abgebrochen."));
        EXPECT_EQ(seams_->questions[0].message.toStdString(),
                  "Offizielles Repository: xmrig/xmrig\nRelease: v6.26.0\nPaket: " + asset + " (" +
                      mib +
                      " MiB)\n\nDie Datei stammt von einem unabhängigen Drittanbieter und kann "
                      "von Virenschutzsoftware beanstandet werden. Die App prüft Paketpfade und "
                      "eine verfügbare SHA-256-Prüfsumme. Lizenz und Bedingungen des "
                      "Miner-Projekts gelten.\n\nXMRig verwendet standardmäßig eine "
                      "Entwickler-Donation von 1 %.\n\nDer Download startet noch kein Mining. "
                      "Jetzt herunterladen?");
        EXPECT_FALSE(provisioning_shown(*app));
    }
    EXPECT_EQ(github_.hits("/web" + download), 0);
    EXPECT_TRUE(miners_tree(miners()).empty());
}

}  // namespace
}  // namespace tarvelo::gui::test_pages
