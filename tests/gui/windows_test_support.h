#pragma once

#include "common/numbers.h"

#include <fmt/format.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QString>
#include <QWidget>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ostream>
#include <string>

// Readable failure messages for texts.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace tarvelo::test {

// One offscreen application per test process, kept until the process ends.
inline QApplication& gui_app() {
    static QApplication* app = [] {
        // Never a real window, whatever the shell says; the screen is a desktop's, so the window
        // opens at its own size (offscreen's own screen is 800×600).
        const QString config = QDir::temp().filePath(
            QStringLiteral("tarvelo-offscreen-%1.json").arg(QCoreApplication::applicationPid()));
        {
            QFile file(config);
            EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(R"({"screens": [{"name": "desktop", "x": 0, "y": 0, "width": 1920,
                           "height": 1080, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
        }
        setenv("QT_QPA_PLATFORM",
               (QStringLiteral("offscreen:configfile=") + config).toLocal8Bit().constData(), 1);
        static int argc = 1;
        static char name[] = "gui_windows_tests";
        static char* argv[] = {name, nullptr};
        auto* app = new QApplication(argc, argv);
        QFile::remove(config);
        return app;
    }();
    return *app;
}

// Saves what the widget shows for a look by a person; the folder comes from the build.
inline void save_screenshot(QWidget& widget, const QString& name) {
    const QString folder = QStringLiteral(TARVELO_SCREENSHOT_DIR);
    QDir().mkpath(folder);
    const QString file = folder + QStringLiteral("/") + name + QStringLiteral(".png");
    // What a person sees: the layouts settled after the latest changes.
    QCoreApplication::processEvents();
    EXPECT_TRUE(widget.grab().save(file)) << file.toStdString();
}

// German number text as the window writes it: "." groups thousands, "," separates decimals.
inline QString german_number(double value, int decimals) {
    if (!std::isfinite(value)) return QStringLiteral("nicht berechenbar");
    std::string fixed = format_fixed(value, decimals);
    std::string sign;
    if (!fixed.empty() && fixed[0] == '-') {
        sign = "-";
        fixed.erase(0, 1);
    }
    const auto point = fixed.find('.');
    std::string whole = fixed.substr(0, point);
    const std::string fraction = point == std::string::npos ? "" : "," + fixed.substr(point + 1);
    for (int i = static_cast<int>(whole.size()) - 3; i > 0; i -= 3) whole.insert(i, ".");
    return QString::fromStdString(sign + whole + fraction);
}

// The report's duration text, for tests of pieces that take it as a function.
inline QString german_duration(double days) {
    if (!std::isfinite(days)) return QStringLiteral("nicht berechenbar");
    if (days < 1.0 / 24.0) return german_number(days * 1440.0, 2) + QStringLiteral(" Minuten");
    if (days < 1.0) return german_number(days * 24.0, 2) + QStringLiteral(" Stunden");
    if (days < 365.0) return german_number(days, 2) + QStringLiteral(" Tage");
    const double years = days / 365.2425;
    if (years < 1e6) return german_number(years, 2) + QStringLiteral(" Jahre");
    return QString::fromStdString(fmt::format("{:.3e}", years)) + QStringLiteral(" Jahre");
}

}  // namespace tarvelo::test
