#include "gui/windows/info_windows.h"

#include "common/app_metadata.h"
#include "gui/widgets/tooltip.h"
#include "net/service_addresses.h"
#include "support/temp_folder.h"
#include "windows_test_support.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace tarvelo::gui {
namespace {

using test::gui_app;
using test::TempFolder;

const std::filesystem::path RESOURCES = TARVELO_RESOURCE_DIR;

QString qs(std::string_view text) { return QString::fromUtf8(text.data(), text.size()); }

struct Recorder {
    std::vector<std::pair<QString, QString>> errors;
    std::vector<QString> urls;
    ErrorReporter reporter() {
        return [this](const QString& t, const QString& m) { errors.emplace_back(t, m); };
    }
    UrlOpener opener() {
        return [this](const QString& url) { urls.push_back(url); };
    }
};

int open_windows(const QString& object_name) {
    int count = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == object_name && w->isVisible()) ++count;
    return count;
}

void flush_deletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

QString tooltip_text(QWidget* control) {
    const auto tips = control->findChildren<ToolTip*>(Qt::FindDirectChildrenOnly);
    return tips.size() == 1 ? tips.front()->text() : QString();
}

TEST(InfoWindowsTest, HelpOpenedTwiceIsOneWindowShowingTheFileUnchanged) {
    gui_app();
    Recorder rec;
    InfoWindows windows(nullptr, rec.reporter(), rec.opener(), RESOURCES);
    QPointer<QWidget> help =
        windows.show_text_resource(QStringLiteral("Hilfe"), QStringLiteral("hilfe.txt"));
    ASSERT_TRUE(help);
    EXPECT_EQ(windows.show_text_resource(QStringLiteral("Hilfe"), QStringLiteral("hilfe.txt")),
              help.data());
    EXPECT_EQ(open_windows(QStringLiteral("text_resource_window")), 1);
    EXPECT_TRUE(rec.errors.empty());

    EXPECT_EQ(help->windowTitle(), QStringLiteral("Tarvelo – Hilfe"));
    EXPECT_EQ(help->size(), QSize(820, 620));
    auto* area = help->findChild<QPlainTextEdit*>(QStringLiteral("text_area"));
    ASSERT_NE(area, nullptr);
    EXPECT_EQ(area->toPlainText(), read_text_resource(RESOURCES / "hilfe.txt"));
    EXPECT_TRUE(area->isReadOnly());
    EXPECT_EQ(area->wordWrapMode(), QTextOption::WordWrap);
    test::save_screenshot(*help, QStringLiteral("hilfe"));

    // Privacy is a window of its own beside the help.
    QPointer<QWidget> privacy = windows.show_text_resource(QStringLiteral("Datenschutz"),
                                                           QStringLiteral("datenschutz.txt"));
    ASSERT_TRUE(privacy);
    EXPECT_NE(privacy.data(), help.data());
    EXPECT_EQ(privacy->windowTitle(), QStringLiteral("Tarvelo – Datenschutz"));
    test::save_screenshot(*privacy, QStringLiteral("datenschutz"));

    auto* close = help->findChild<QPushButton*>();
    ASSERT_NE(close, nullptr);
    EXPECT_EQ(close->text(), QStringLiteral("Schließen"));
    EXPECT_EQ(tooltip_text(close), QStringLiteral("Schließt dieses Informationsfenster."));
    QTest::mouseClick(close, Qt::LeftButton);
    flush_deletes();
    EXPECT_TRUE(help.isNull());
    // Once closed, the menu entry opens a fresh window again.
    QPointer<QWidget> again =
        windows.show_text_resource(QStringLiteral("Hilfe"), QStringLiteral("hilfe.txt"));
    EXPECT_TRUE(again);
    windows.close_all();
    flush_deletes();
    EXPECT_TRUE(again.isNull());
    EXPECT_TRUE(privacy.isNull());
}

TEST(InfoWindowsTest, MissingPrivacyFileReportsUnderTheWindowTitleAndOpensNothing) {
    gui_app();
    TempFolder folder;
    Recorder rec;
    InfoWindows windows(nullptr, rec.reporter(), rec.opener(), folder.path());
    EXPECT_EQ(windows.show_text_resource(QStringLiteral("Datenschutz"),
                                         QStringLiteral("datenschutz.txt")),
              nullptr);
    ASSERT_EQ(rec.errors.size(), 1u);
    EXPECT_EQ(rec.errors[0].first, QStringLiteral("Datenschutz"));
    EXPECT_EQ(rec.errors[0].second,
              QStringLiteral("Die Datei „datenschutz.txt“ wurde nicht gefunden."));
    EXPECT_EQ(open_windows(QStringLiteral("text_resource_window")), 0);
}

TEST(InfoWindowsTest, UnreadableTextFilesGiveOneGermanSentence) {
    TempFolder folder;
    folder.write("latin1.txt",
                 "Gr\xfc\xdf"
                 "e");
    folder.write("sub/inner.txt", "x");
    folder.write("big.txt", std::string(MAX_TEXT_RESOURCE_BYTES + 1, 'a'));
    folder.write("fits.txt", std::string(MAX_TEXT_RESOURCE_BYTES, 'a'));
    const struct {
        const char* file;
        const char* message;
    } cases[] = {
        {"latin1.txt", "Die Datei „latin1.txt“ enthält keinen gültigen UTF-8-Text."},
        {"sub", "„sub“ ist ein Ordner und keine Textdatei."},
        {"big.txt", "Die Datei „big.txt“ ist zu groß, um angezeigt zu werden."},
        {"nichts.txt", "Die Datei „nichts.txt“ wurde nicht gefunden."},
    };
    for (const auto& c : cases) {
        try {
            read_text_resource(folder.path() / c.file);
            ADD_FAILURE() << c.file << " was read";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
    EXPECT_EQ(read_text_resource(folder.path() / "fits.txt").size(),
              static_cast<qsizetype>(MAX_TEXT_RESOURCE_BYTES));
}

TEST(InfoWindowsTest, AboutWindowShowsProductTextsAndOpensLinksWithTheLeftButton) {
    gui_app();
    Recorder rec;
    InfoWindows windows(nullptr, rec.reporter(), rec.opener(), RESOURCES);
    QPointer<QWidget> about = windows.show_about();
    ASSERT_TRUE(about);
    EXPECT_EQ(windows.show_about(), about.data());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(about));
    EXPECT_EQ(about->windowTitle(), QStringLiteral("Programm-Info"));
    EXPECT_EQ(about->minimumSize(), about->maximumSize());  // not resizable

    const auto text_of = [&](const char* name) {
        auto* label = about->findChild<QLabel*>(QString::fromLatin1(name));
        return label ? label->text() : QStringLiteral("<fehlt>");
    };
    EXPECT_EQ(text_of("product_name"), QStringLiteral("Tarvelo"));
    EXPECT_TRUE(about->findChild<QLabel*>(QStringLiteral("product_name"))->font().bold());
    EXPECT_EQ(about->findChild<QLabel*>(QStringLiteral("product_name"))->font().pointSize(), 14);
    EXPECT_EQ(text_of("version"), QStringLiteral("Version ") + qs(VERSION));
    EXPECT_TRUE(text_of("tagline").contains(QStringLiteral("transparent")));
    EXPECT_EQ(text_of("mail_link"), qs(AUTHOR_EMAIL));
    EXPECT_EQ(text_of("website_link"), qs(WEBSITE_URL));
    auto* logo = about->findChild<QLabel*>(QStringLiteral("logo"));
    ASSERT_NE(logo, nullptr);
    EXPECT_EQ(logo->pixmap().size(), QSize(112, 112));  // the 224-pixel logo halved

    auto* mail = about->findChild<QLabel*>(QStringLiteral("mail_link"));
    auto* web = about->findChild<QLabel*>(QStringLiteral("website_link"));
    EXPECT_EQ(mail->palette().color(QPalette::WindowText).name(), QStringLiteral("#0000cc"));
    EXPECT_EQ(web->cursor().shape(), Qt::PointingHandCursor);
    QTest::mouseClick(mail, Qt::RightButton);
    EXPECT_TRUE(rec.urls.empty());
    QTest::mouseClick(mail, Qt::LeftButton);
    QTest::mouseClick(web, Qt::LeftButton);
    EXPECT_EQ(rec.urls, (std::vector<QString>{QStringLiteral("mailto:") + qs(AUTHOR_EMAIL),
                                              qs(WEBSITE_URL)}));

    auto* close = about->findChild<QPushButton*>();
    ASSERT_NE(close, nullptr);
    EXPECT_EQ(tooltip_text(close), QStringLiteral("Schließt die Programm-Info."));
    test::save_screenshot(*about, QStringLiteral("programm_info"));
    QTest::mouseClick(close, Qt::LeftButton);
    flush_deletes();
    EXPECT_TRUE(about.isNull());
}

TEST(InfoWindowsTest, AboutWindowWithoutLogoShowsTextOnly) {
    gui_app();
    TempFolder folder;
    folder.write("assets/tarvelo-logo.png", "kein Bild");
    Recorder rec;
    InfoWindows windows(nullptr, rec.reporter(), rec.opener(), folder.path());
    QPointer<QWidget> about = windows.show_about();
    ASSERT_TRUE(about);
    EXPECT_EQ(about->findChild<QLabel*>(QStringLiteral("logo")), nullptr);
    EXPECT_NE(about->findChild<QLabel*>(QStringLiteral("product_name")), nullptr);
    EXPECT_TRUE(rec.errors.empty());
    delete about.data();
}

TEST(InfoWindowsTest, LogoIsReducedByWholeFactorsKeepingEveryNthPixel) {
    const struct {
        QSize in, out;
    } cases[] = {{{224, 224}, {112, 112}},
                 {{100, 80}, {100, 80}},
                 {{300, 111}, {150, 111}},
                 {{336, 230}, {112, 115}},
                 {{223, 223}, {223, 223}}};
    for (const auto& c : cases) {
        QImage source(c.in, QImage::Format_ARGB32);
        for (int y = 0; y < source.height(); ++y)
            for (int x = 0; x < source.width(); ++x)
                source.setPixel(x, y, qRgb(x % 256, y % 256, 7));
        const QImage reduced = reduce_logo(source);
        EXPECT_EQ(reduced.size(), c.out) << c.in.width() << "x" << c.in.height();
        const int nx = c.in.width() / c.out.width(), ny = c.in.height() / c.out.height();
        const int x = reduced.width() - 1, y = reduced.height() - 1;
        EXPECT_EQ(reduced.pixel(x, y), source.pixel(x * nx, y * ny));
    }
    // The shipped logo is the size the about window halves.
    EXPECT_EQ(
        QImage(QString::fromStdString((RESOURCES / "assets" / "tarvelo-logo.png").string())).size(),
        QSize(224, 224));
}

std::string host_of(const std::string& url) {
    const auto start = url.find("://") + 3;
    return url.substr(start, url.find_first_of("/:?", start) - start);
}

// Every address the program can contact is named in the privacy text, and no other.
TEST(PrivacyTextTest, NamesExactlyTheBuiltInServiceHosts) {
    std::set<std::string> expected;
    for (const auto key : SERVICE_KEYS) expected.insert(host_of(default_service_base_url(key)));
    expected.insert(host_of(std::string(WEBSITE_URL)));
    expected.insert(host_of(std::string(UPDATE_URL)));

    const QString text = read_text_resource(RESOURCES / "datenschutz.txt");
    std::set<std::string> named;
    const QRegularExpression address(QStringLiteral("https?://([A-Za-z0-9.{}-]+)"));
    for (auto it = address.globalMatch(text); it.hasNext();) {
        std::string host = it.next().captured(1).toStdString();
        while (!host.empty() && host.back() == '.') host.pop_back();  // end of a sentence
        // A concrete host of a per-coin service stands for its pattern.
        for (const std::string& pattern : expected) {
            const auto slot = pattern.find("{coin}");
            if (slot == std::string::npos) continue;
            const std::string suffix = pattern.substr(slot + 6), prefix = pattern.substr(0, slot);
            if (host.size() > prefix.size() + suffix.size() && host.rfind(prefix, 0) == 0 &&
                host.ends_with(suffix))
                host = pattern;
        }
        named.insert(host);
    }
    EXPECT_EQ(named, expected);
    EXPECT_TRUE(text.contains(QStringLiteral("Installations-ID")));
    // The price history of the chance of profit, with what its requests send.
    EXPECT_TRUE(text.contains(QStringLiteral("Kursverlauf für die Gewinnchance")));
    EXPECT_TRUE(text.contains(QStringLiteral("Tagesschlusskurse in Euro")));
    EXPECT_TRUE(text.contains(QStringLiteral("Tageskurse von Ravencoin in Euro")));
    EXPECT_TRUE(
        text.contains(QStringLiteral("Wallet-Adresse, RPC-Benutzername und RPC- oder "
                                     "Stratum-Passwort")));
}

}  // namespace
}  // namespace tarvelo::gui
