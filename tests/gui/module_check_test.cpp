// The real window module, loaded the way the executable loads it, from a program whose folder
// holds its own coins.json.
#include "gui/gui_module.h"
#include "platform/dynamic_library.h"
#include "support/temp_folder.h"

#include <QApplication>
#include <QComboBox>
#include <QMainWindow>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>

namespace tarvelo {
namespace {

TEST(WindowModuleTest, TheWindowSeesTheCatalogBesideTheExecutable) {
    test::TempFolder home;
    test::ScopedEnv local("LOCALAPPDATA", (home.path() / "local").c_str());
    test::ScopedEnv config("XDG_CONFIG_HOME", (home.path() / "config").c_str());
    // Live data goes nowhere: a port on loopback that nobody listens on.
    const auto services = home.write("services.json", R"({"xmr_explorer": "http://127.0.0.1:9/",
                                        "kraken": "http://127.0.0.1:9"})");
    test::ScopedEnv services_env("TARVELO_SERVICES", services.c_str());
    test::ScopedEnv platform("QT_QPA_PLATFORM", "offscreen");
    int argc = 1;
    char name[] = "module_check_tests";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);

    const platform::DynamicLibrary module(TARVELO_GUI_MODULE_PATH);
    auto run = reinterpret_cast<tarvelo_gui_run_fn>(module.symbol(TARVELO_GUI_RUN));
    ASSERT_NE(run, nullptr);
    EXPECT_NE(module.symbol(TARVELO_GUI_SHOW_ERROR_BOX), nullptr);

    QStringList coins;
    QTimer poll;
    int attempts = 0;
    QObject::connect(&poll, &QTimer::timeout, &app, [&] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            auto* window = qobject_cast<QMainWindow*>(top);
            if (window == nullptr || !window->isVisible()) continue;
            auto* box = window->findChild<QComboBox*>(QStringLiteral("calculation_coin_box"));
            if (box == nullptr) continue;
            for (int i = 0; i < box->count(); ++i) coins << box->itemText(i);
            poll.stop();
            window->close();  // the close button: saves and ends the loop
            return;
        }
        if (++attempts > 200) QApplication::quit();
    });
    poll.start(25);
    std::string reported;
    const int status = run(
        "0f8fad5b-d9cb-469f-a165-70867728950e",
        [](const char* message, void* context) { *static_cast<std::string*>(context) += message; },
        &reported);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(reported, "");
    EXPECT_TRUE(coins.contains(QStringLiteral("Testmünze")))
        << coins.join(QLatin1Char(',')).toStdString();
    EXPECT_TRUE(coins.contains(QStringLiteral("Monero")));
    EXPECT_EQ(coins.last(), QStringLiteral("Benutzerdefiniert"));
    EXPECT_TRUE(std::filesystem::exists(home.path() / "local" / "KelbrandSoftware" / "Tarvelo" /
                                        "settings.json"));
}

}  // namespace
}  // namespace tarvelo
