#include "miner_pages_support.h"

#include "common/app_metadata.h"
#include "common/app_paths.h"
#include "state/settings_store.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalSpy>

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

    // A fake XMRig printing the real mining log, a line echoing the secrets, then `tail`.
    std::string xmrig(const std::string& tail) const {
        return fake_miner(
            "xmrig.exe",
            "cat '" + test::fixture_path("xmrig_log_mining_accepted_6.17.0_linux.txt").string() +
                "'\necho \"login $4 pass " + PASSWORD + " user " + RPC_USER + "\"\n" + tail);
    }
};

TEST_F(MiningPageTest, StartNeedsTickAndConfirmationThenStreamsRedactedOutput) {
    auto app = open_monero();
    QSignalSpy exited(app.get(), &MiningCostApp::miner_exited);
    app->miner_path_var.set(xmrig("exit 3\n"));

    // Unticked: refused, nothing asked.
    app->start_mining();
    ASSERT_EQ(seams_->errors.size(), 1u);
    EXPECT_EQ(seams_->errors[0].title.toStdString(), APP_NAME);
    EXPECT_EQ(seams_->errors[0].message.toStdString(),
              "Bitte bestätigen Sie zuerst den Hinweis zu Stromkosten, Wärme und Verschleiß.");
    EXPECT_TRUE(seams_->questions.empty());

    // "No" keeps the tick and starts nothing.
    app->consent_var.set(true);
    app->start_mining();
    ASSERT_EQ(seams_->questions.size(), 1u);
    EXPECT_EQ(seams_->questions[0].title, QStringLiteral("Mining wirklich starten?"));
    const std::string question = seams_->questions[0].message.toStdString();
    EXPECT_NE(question.find("Coin/Algorithmus: Monero / RandomX\nMiner: XMRig\n"),
              std::string::npos)
        << question;
    EXPECT_NE(question.find("Manuell ausgewählte EXE; Herkunft wurde von der App nicht geprüft."),
              std::string::npos);
    EXPECT_NE(question.find("Geschätzte Stromkosten: 0,0600 € pro Stunde."), std::string::npos);
    EXPECT_TRUE(app->consent_var.get());
    EXPECT_FALSE(app->runner.running());
    EXPECT_TRUE(app->mining_log->toPlainText().isEmpty());

    // Confirmed: the tick is cleared, the start line masks, the output is redacted.
    seams_->answers = {true};
    app->start_mining();
    EXPECT_FALSE(app->consent_var.get());
    EXPECT_EQ(app->status_var.text(), "Mining läuft. Kostenanzeige beachten.");
    wait_for([&] { return exited.count() == 1; });
    const QString log = app->mining_log->toPlainText();
    EXPECT_TRUE(log.startsWith(QStringLiteral("Start: "))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("login •••••• pass •••••• user ••••••")))
        << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("accepted")));
    EXPECT_TRUE(log.endsWith(QStringLiteral("XMRig beendet, Rückgabecode 3.\n")))
        << log.toStdString();
    EXPECT_EQ(app->status_var.text(), "Mining-Prozess beendet.");

    // The next start needs a fresh tick.
    seams_->errors.clear();
    app->start_mining();
    ASSERT_EQ(seams_->errors.size(), 1u);
    EXPECT_TRUE(seams_->errors[0].message.startsWith(QStringLiteral("Bitte bestätigen")));

    // Nothing secret was written anywhere: settings, log, screenshot texts.
    app->preview_mining_command();
    app->save();
    app->tabs().setCurrentIndex(5);
    app->root().show();
    test::save_screenshot(app->root(), QStringLiteral("mining_after_run"));
    QString shown;
    for (const QWidget* w : app->root().findChildren<QWidget*>()) {
        // The two entries the person typed the values into show them by design.
        if (const auto* e = qobject_cast<const QLineEdit*>(w);
            e && e->isVisible() && e->objectName() != QStringLiteral("wallet_entry") &&
            e->objectName() != QStringLiteral("rpc_user_entry"))
            shown += e->displayText() + QLatin1Char('\n');
        if (const auto* t = qobject_cast<const QPlainTextEdit*>(w))
            shown += t->toPlainText() + QLatin1Char('\n');
    }
    const std::string files[] = {test::read_text(settings_path(data_folder())),
                                 test::read_text(log_path(data_folder())), shown.toStdString()};
    for (const std::string& text : files)
        for (const char* secret : {WALLET, PASSWORD, RPC_USER})
            EXPECT_EQ(text.find(secret), std::string::npos) << secret << " in:\n" << text;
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
    seams_->answers = {true};
    app->start_mining();
    wait_for([&] { return app->mining_log->toPlainText().contains(QStringLiteral("login")); });
    // The benchmark shares the runner and refuses to start meanwhile.
    seams_->errors.clear();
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

TEST_F(MiningPageTest, CustomCoinRefusesEveryMinerActionInItsOwnBox) {
    write_settings(R"({"coin": "Benutzerdefiniert", "threads": "2"})");
    auto app = open(8);
    app->consent_var.set(true);
    const std::pair<const char*, std::function<void()>> actions[] = {
        {"Befehl prüfen", [&] { app->preview_mining_command(); }},
        {"Mining starten", [&] { app->start_mining(); }},
        {"Miner auswählen", [&] { app->choose_miner(); }},
        {"Miner-Projektseite", [&] { app->open_miner_project(); }},
    };
    for (const auto& [title, action] : actions) {
        SCOPED_TRACE(title);
        seams_->errors.clear();
        action();
        ASSERT_EQ(seams_->errors.size(), 1u);
        EXPECT_EQ(seams_->errors[0].title.toStdString(), title);
        EXPECT_EQ(seams_->errors[0].message.toStdString(),
                  "Der Minerstart benötigt ein eingebautes Coin-Profil.");
    }
    EXPECT_TRUE(seams_->questions.empty());
    EXPECT_TRUE(seams_->opened.empty());
    EXPECT_FALSE(app->runner.running());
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
    app->coin_var.set(QStringLiteral("Bitcoin"));
    app->set_coin_defaults();
    EXPECT_EQ(app->active_adapter_key, "cpuminer");
    EXPECT_EQ(app->endpoint_var.text(), "http://127.0.0.1:8332");
    EXPECT_EQ(app->endpoint_label_var.text(), "Lokaler Node (RPC-URL)");
    EXPECT_EQ(app->mining_coin_var.text(), "Bitcoin");
    // A custom local endpoint stays; a remote one is replaced.
    app->endpoint_var.set(QStringLiteral("http://127.0.0.1:18443"));
    app->coin_var.set(QStringLiteral("Monero"));
    app->set_coin_defaults();
    EXPECT_EQ(app->endpoint_var.text(), "http://127.0.0.1:18443");
    EXPECT_EQ(app->miner_path_var.text(), xmrig_path);
    app->endpoint_var.set(QStringLiteral("pool.example.org:3333"));
    app->set_coin_defaults();
    EXPECT_EQ(app->endpoint_var.text(), "127.0.0.1:18081");
}

}  // namespace
}  // namespace tarvelo::gui::test_pages
