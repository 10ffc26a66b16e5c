#include "gui/windows/info_windows.h"

#include "common/app_metadata.h"
#include "common/errors.h"
#include "common/text.h"
#include "gui/support/ui_font.h"
#include "gui/widgets/tooltip.h"
#include "platform/utf8_path.h"

#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <fstream>
#include <stdexcept>
#include <string>
#include <utility>

namespace tarvelo::gui {

namespace {

QString qs(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QString shown_name(const std::filesystem::path& file) {
    return QStringLiteral("„") + QString::fromStdString(utf8_from_path(file.filename())) +
           QStringLiteral("“");
}

// A label that reacts to a left click like a link.
class LinkLabel : public QLabel {
  public:
    LinkLabel(const QString& text, std::function<void()> on_click)
        : QLabel(text), on_click_(std::move(on_click)) {
        setTextFormat(Qt::PlainText);
        setCursor(Qt::PointingHandCursor);
        setStyleSheet(QStringLiteral("QLabel { color: #0000cc; }"));
    }

  protected:
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && on_click_) on_click_();
        QLabel::mousePressEvent(event);
    }

  private:
    std::function<void()> on_click_;
};

QPushButton* close_button(QWidget* window, const QString& tip) {
    auto* button = new QPushButton(QStringLiteral("Schließen"), window);
    new ToolTip(button, tip);
    QObject::connect(button, &QPushButton::clicked, window, &QWidget::close);
    return button;
}

void bring_to_front(QWidget* window) {
    window->show();
    window->raise();
    window->activateWindow();
}

}  // namespace

QString read_text_resource(const std::filesystem::path& file) {
    const QString name = shown_name(file);
    std::error_code ec;
    if (!std::filesystem::exists(file, ec))
        throw std::runtime_error(
            QStringLiteral("Die Datei %1 wurde nicht gefunden.").arg(name).toStdString());
    if (std::filesystem::is_directory(file, ec))
        throw std::runtime_error(
            QStringLiteral("%1 ist ein Ordner und keine Textdatei.").arg(name).toStdString());
    std::ifstream in(file, std::ios::binary);
    std::string bytes;
    if (in) {
        // One byte past the limit tells a file that is too large from one that just fits.
        bytes.resize(MAX_TEXT_RESOURCE_BYTES + 1);
        in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        bytes.resize(static_cast<std::size_t>(in.gcount()));
    }
    if (!in && !in.eof())
        throw std::runtime_error(
            QStringLiteral("Die Datei %1 konnte nicht gelesen werden.").arg(name).toStdString());
    if (bytes.size() > MAX_TEXT_RESOURCE_BYTES)
        throw std::runtime_error(QStringLiteral("Die Datei %1 ist zu groß, um angezeigt zu werden.")
                                     .arg(name)
                                     .toStdString());
    if (!is_valid_utf8(bytes))
        throw std::runtime_error(QStringLiteral("Die Datei %1 enthält keinen gültigen UTF-8-Text.")
                                     .arg(name)
                                     .toStdString());
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

QImage reduce_logo(const QImage& logo) {
    if (logo.isNull()) return logo;
    const int nx = std::max(1, logo.width() / InfoWindows::LOGO_TARGET);
    const int ny = std::max(1, logo.height() / InfoWindows::LOGO_TARGET);
    if (nx == 1 && ny == 1) return logo;
    const QImage source = logo.convertToFormat(QImage::Format_ARGB32);
    QImage reduced((source.width() + nx - 1) / nx, (source.height() + ny - 1) / ny,
                   QImage::Format_ARGB32);
    for (int y = 0; y < reduced.height(); ++y)
        for (int x = 0; x < reduced.width(); ++x)
            reduced.setPixel(x, y, source.pixel(x * nx, y * ny));
    return reduced;
}

InfoWindows::InfoWindows(QWidget* owner, ErrorReporter show_error, UrlOpener open_url,
                         std::filesystem::path resource_folder)
    : QObject(owner),
      owner_(owner),
      show_error_(std::move(show_error)),
      open_url_(std::move(open_url)),
      resource_folder_(std::move(resource_folder)) {}

QWidget* InfoWindows::reuse(const QString& key) {
    const auto it = open_.find(key);
    if (it == open_.end() || !it->second) return nullptr;
    bring_to_front(it->second);
    return it->second;
}

void InfoWindows::close_all() {
    for (auto& [key, window] : open_)
        if (window) window->close();
    open_.clear();
}

QWidget* InfoWindows::show_text_resource(const QString& title, const QString& file_name,
                                         const std::function<QString(QString)>& adapt) {
    if (QWidget* open = reuse(file_name)) return open;
    QString text;
    try {
        text = read_text_resource(resource_folder_ / file_name.toStdU16String());
        if (adapt) text = adapt(std::move(text));
    } catch (const std::exception& e) {
        if (show_error_) show_error_(title, QString::fromStdString(user_message(e)));
        return nullptr;
    }

    auto* window = new QWidget(owner_, Qt::Window);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setObjectName(QStringLiteral("text_resource_window"));
    window->setWindowTitle(qs(APP_NAME) + QStringLiteral(" – ") + title);
    window->resize(820, 620);

    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(8);
    auto* area = new QPlainTextEdit(window);
    area->setObjectName(QStringLiteral("text_area"));
    area->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    area->setWordWrapMode(QTextOption::WordWrap);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);  // lines wrap instead
    area->setPlainText(text);
    area->setReadOnly(true);
    layout->addWidget(area, 1);
    layout->addWidget(close_button(window, QStringLiteral("Schließt dieses Informationsfenster.")),
                      0, Qt::AlignHCenter);

    open_[file_name] = window;
    bring_to_front(window);
    return window;
}

QWidget* InfoWindows::show_about() {
    static const QString key = QStringLiteral("about");
    if (QWidget* open = reuse(key)) return open;

    auto* window = new QWidget(owner_, Qt::Window);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setObjectName(QStringLiteral("about_window"));
    window->setWindowTitle(QStringLiteral("Programm-Info"));

    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(18, 18, 18, 18);
    layout->setSpacing(0);
    layout->setSizeConstraint(QLayout::SetFixedSize);  // the window takes its content's size
    const auto centred = [layout](QWidget* widget) {
        layout->addWidget(widget, 0, Qt::AlignHCenter);
    };

    const QImage logo(
        QString::fromStdU16String((resource_folder_ / "assets" / "tarvelo-logo.png").u16string()));
    if (!logo.isNull()) {
        auto* picture = new QLabel(window);
        picture->setObjectName(QStringLiteral("logo"));
        picture->setPixmap(QPixmap::fromImage(reduce_logo(logo)));
        centred(picture);
        window->setWindowIcon(QPixmap::fromImage(logo));
    }

    auto* name = new QLabel(qs(APP_NAME), window);
    name->setObjectName(QStringLiteral("product_name"));
    name->setFont(ui_font(14, QFont::Bold));
    layout->addSpacing(8);
    centred(name);
    layout->addSpacing(2);

    auto* version = new QLabel(QStringLiteral("Version ") + qs(VERSION), window);
    version->setObjectName(QStringLiteral("version"));
    centred(version);

    auto* tagline = new QLabel(
        QStringLiteral("Prüft Mining-Kosten transparent und verspricht keinen Gewinn."), window);
    tagline->setObjectName(QStringLiteral("tagline"));
    layout->addSpacing(4);
    centred(tagline);
    layout->addSpacing(10);

    const QString mail = qs(AUTHOR_EMAIL);
    auto* mail_link = new LinkLabel(mail, [open = open_url_, mail] {
        if (open) open(QStringLiteral("mailto:") + mail);
    });
    mail_link->setObjectName(QStringLiteral("mail_link"));
    centred(mail_link);

    const QString website = qs(WEBSITE_URL);
    auto* web_link = new LinkLabel(website, [open = open_url_, website] {
        if (open) open(website);
    });
    web_link->setObjectName(QStringLiteral("website_link"));
    layout->addSpacing(3);
    centred(web_link);
    layout->addSpacing(8);

    centred(close_button(window, QStringLiteral("Schließt die Programm-Info.")));

    open_[key] = window;
    bring_to_front(window);
    return window;
}

}  // namespace tarvelo::gui
