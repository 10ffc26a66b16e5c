#include "gui/app/mining_cost_app.h"

#include "common/app_metadata.h"
#include "common/app_paths.h"
#include "common/errors.h"
#include "common/german_numbers.h"
#include "common/numbers.h"
#include "common/text.h"
#include "core/coin_catalog.h"
#include "core/coin_profiles.h"
#include "core/electricity_price.h"
#include "data_sources/network_data.h"
#include "data_sources/price_history.h"
#include "gui/pages/benchmark_page.h"
#include "gui/pages/comparison_page.h"
#include "gui/pages/gpu_page.h"
#include "gui/pages/miner_host.h"
#include "gui/pages/mining_page.h"
#include "gui/support/log_file.h"
#include "gui/support/qt_text.h"
#include "gui/support/ui_font.h"
#include "gui/windows/info_windows.h"
#include "gui/windows/update_notice.h"
#include "miners/miner_provisioning.h"
#include "state/installation_identity.h"
#include "state/update_policy.h"

#include <QCloseEvent>
#include <QFrame>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>
#include <system_error>
#include <vector>

namespace tarvelo::gui {

namespace {

// A reduced logo: every n-th pixel, n the whole factor that brings it near `target` pixels.
QPixmap reduced_logo(int target) {
    QImage image(qstring(resource_path({"assets", "tarvelo-logo.png"})));
    if (image.isNull()) return {};
    const int nx = std::max(1, image.width() / target);
    const int ny = std::max(1, image.height() / target);
    const int w = (image.width() + nx - 1) / nx;
    const int h = (image.height() + ny - 1) / ny;
    return QPixmap::fromImage(image.scaled(w, h, Qt::IgnoreAspectRatio, Qt::FastTransformation));
}

}  // namespace

QRect initial_window_frame(QSize wanted, QSize minimum, QRect available, QMargins frame) {
    if (!available.isValid()) return {QPoint(), wanted};
    const QRect inside = available.marginsRemoved(frame);
    const QSize size = wanted.boundedTo(inside.size()).expandedTo(minimum);
    return {inside.topLeft(), size};
}

LibraryCalls LibraryCalls::standard(const AppContext& context) {
    return {
        [](std::stop_token stop) { return tarvelo::probe_system(stop); },
        [context](const std::string& key, std::stop_token stop) {
            return tarvelo::fetch_snapshot(context, key, stop);
        },
        [context](const std::string& key, std::stop_token stop) {
            return tarvelo::fetch_volatility(context, key, stop);
        },
    };
}

MiningCostApp::MiningCostApp(std::string id, AppContext context, std::shared_ptr<Seams> seams,
                             std::optional<LibraryCalls> calls,
                             std::filesystem::path resource_folder)
    : installation_id_(std::move(id)),
      context_(std::move(context)),
      seams_(std::move(seams)),
      calls_(calls ? std::move(*calls) : LibraryCalls::standard(context_)) {
    configure_log_file(log_path(context_.data_folder));
    settings_ = load_settings(settings_path(context_.data_folder));
    TextMap miner_paths = settings_.miner_paths;
    const std::string xmrig_path = trim(settings_.xmrig_path);
    if (!xmrig_path.empty() && text_map_find(miner_paths, "xmrig") == nullptr)
        text_map_set(miner_paths, "xmrig", xmrig_path);
    miners_ =
        new MinerHost(miner_settings_folder(context_.data_folder), std::move(miner_paths), this);

    root_ = std::make_unique<QMainWindow>();
    info_windows_ = std::make_unique<InfoWindows>(
        root_.get(), [this](const QString& t, const QString& m) { show_error(t, m); },
        [seams = seams_](const QString& url) { seams->open_url(url); }, std::move(resource_folder));
    load_selection();
    configure_window();
    build_menu();
    build_layout();
    root_->installEventFilter(this);
    QTimer::singleShot(150, this, [this] { system_page_->refresh(); });
    start_update_check();
}

MiningCostApp::~MiningCostApp() {
    close_jobs();
    root_->removeEventFilter(this);
    info_windows_->close_all();
}

void MiningCostApp::close_jobs() {
    system_page_->close_jobs();
    if (mining_page_ != nullptr) {
        calculation_page_->close_jobs();
        comparison_page_->close_jobs();
        gpu_page_->close_jobs();
        benchmark_page_->close_jobs();
        mining_page_->close_jobs();
    }
    miners_->close_jobs();
    jobs_.close();
}

void MiningCostApp::start_update_check() {
    jobs_.run(
        [id = installation_id_, context = context_](std::stop_token stop) {
            // Closing the window ends the request instead of waiting for its timeout.
            return run_update_check(id, [&context, &stop](const std::string& i) {
                return check_for_updates(i, context, 8.0, stop);
            });
        },
        [this](std::optional<UpdateStatus> status) {
            if (!status || closing_) return;
            handle_update(*status, {[this](const QString& title, const QString& text) {
                                        seams_->show_error(root_.get(), title, text);
                                    },
                                    [this](const QString& url) { seams_->open_url(url); },
                                    [this] { close(); },
                                    [this](const QString& text) { status_var.set(text); }});
        },
        [](const std::exception_ptr& error) {
            log_warning("Updateprüfung fehlgeschlagen: " + error_text(error));
        });
}

void MiningCostApp::configure_window() {
    root_->setWindowTitle(qstring(APP_NAME) + QLatin1Char(' ') + qstring(VERSION));
    root_->setMinimumSize(900, 650);
    // On a small screen (a laptop's 1366×768 less its panel) the window opens within the work
    // area instead of hanging its status bar below the edge.
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QRect area = screen != nullptr ? screen->availableGeometry() : QRect();
    const QRect frame =
        initial_window_frame(QSize(1120, 790), root_->minimumSize(), area, window_frame_margins);
    root_->resize(frame.size());
    if (frame.size() != QSize(1120, 790)) root_->move(frame.topLeft());
    const QPixmap icon(qstring(resource_path({"assets", "tarvelo-logo.png"})));
    if (!icon.isNull()) root_->setWindowIcon(QIcon(icon));
}

void MiningCostApp::build_menu() {
    QMenuBar* bar = root_->menuBar();
    QMenu* file = bar->addMenu(QStringLiteral("Datei"));
    file->addAction(QStringLiteral("Einstellungen speichern"), this, [this] { save(); });
    file->addSeparator();
    file->addAction(QStringLiteral("Beenden"), this, [this] { close(); });

    // The pages are built after the menu; their entries reach them when chosen.
    view_menu_ = bar->addMenu(QStringLiteral("Ansicht"));
    view_menu_->addAction(QStringLiteral("System neu prüfen"), this,
                          [this] { system_page_->refresh(); });
    view_menu_->addAction(QStringLiteral("Live-Daten neu laden"), this,
                          [this] { calculation_page().refresh_live_data(); });
    view_menu_->addAction(QStringLiteral("WhatToMine-GPU-Daten laden"), this,
                          [this] { gpu_page().refresh(); });
    // The report pages fill their submenus when they are built, at the latest when one opens.
    comparison_menu_ = view_menu_->addMenu(QStringLiteral("Miner-Vergleich"));
    gpu_menu_ = view_menu_->addMenu(QStringLiteral("GPU-Bericht"));
    for (QMenu* menu : {comparison_menu_, gpu_menu_})
        connect(menu, &QMenu::aboutToShow, this, [this] { build_all_pages(); });

    QMenu* help = bar->addMenu(QStringLiteral("Hilfe"));
    help->addAction(QStringLiteral("Hilfe"), this,
                    [this] {
                        info_windows_->show_text_resource(QStringLiteral("Hilfe"),
                                                          QStringLiteral("hilfe.txt"));
                    })
        ->setObjectName(QStringLiteral("help_action"));
    help->addAction(QStringLiteral("Datenschutz"), this,
                    [this] {
                        info_windows_->show_text_resource(
                            QStringLiteral("Datenschutz"), QStringLiteral("datenschutz.txt"),
                            [](QString text) {
                                return QString::fromStdString(
                                    privacy_text_for_this_system(text.toStdString()));
                            });
                    })
        ->setObjectName(QStringLiteral("privacy_action"));
    help->addSeparator();
    help->addAction(QStringLiteral("Programm-Info"), this, [this] { info_windows_->show_about(); })
        ->setObjectName(QStringLiteral("about_action"));
    for (QMenu* menu : {file, view_menu_, help}) menu->setTearOffEnabled(false);
}

QWidget* MiningCostApp::build_header(QWidget* parent) {
    auto* header = new QWidget(parent);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 8);
    row->setSpacing(10);
    const QPixmap logo = reduced_logo(64);
    if (!logo.isNull()) {
        auto* image = new QLabel(header);
        image->setObjectName(QStringLiteral("header_logo"));
        image->setPixmap(logo);
        row->addWidget(image, 0, Qt::AlignTop);
    }
    auto* texts = new QVBoxLayout;
    texts->setSpacing(0);
    auto* name = new QLabel(qstring(APP_NAME), header);
    name->setFont(ui_font(16, QFont::Bold));
    texts->addWidget(name);
    texts->addWidget(new QLabel(
        QStringLiteral("Kosten, Ertrag, Kursrisiko und Direktkauf transparent vergleichen"),
        header));
    row->addLayout(texts);
    row->addStretch(1);
    return header;
}

void MiningCostApp::build_layout() {
    auto* outer = new QWidget(root_.get());
    auto* column = new QVBoxLayout(outer);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(0);
    column->addWidget(build_header(outer));

    tabs_ = new QTabWidget(outer);
    tabs_->setObjectName(QStringLiteral("pages"));
    const char* names[] = {"System",        "Kalkulation", "Miner-Vergleich",
                           "GPU-Vergleich", "Benchmark",   "Mining vorbereiten"};
    for (std::size_t i = 0; i < holders_.size(); ++i) {
        const QString name = QString::fromUtf8(names[i]);
        auto* holder = new QWidget;
        holder->setObjectName(name + QStringLiteral("_tab"));
        (new QVBoxLayout(holder))->setContentsMargins(0, 0, 0, 0);
        holders_[i] = holder;
        tabs_->addTab(holder, name);
    }
    // The first frame needs the system page only.
    system_page_ = new SystemPage(page_context(), calls_.probe_system);
    place(0, system_page_);
    connect(tabs_, &QTabWidget::currentChanged, this, [this] { build_all_pages(); });
    tabs_->setCurrentIndex(0);
    column->addWidget(tabs_, 1);

    auto* status = new QLabel(outer);
    status->setObjectName(QStringLiteral("status_bar"));
    status->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    status->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    status->setContentsMargins(6, 3, 6, 3);
    status->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    bind(status_var, *status);
    column->addSpacing(8);
    column->addWidget(status);
    root_->setCentralWidget(outer);
}

PageContext MiningCostApp::page_context() {
    return {selection, *seams_, context_, settings_, status_var, *root_};
}

void MiningCostApp::place(std::size_t tab, QWidget* page) {
    QWidget* holder = holders_[tab];
    const QString name = holder->objectName().chopped(4);  // the tab's name
    page->setObjectName(name);
    // A page taller than a low window scrolls instead of being pressed together. The miner
    // comparison fits low windows and scrolls its table in its own view; the mining page scrolls
    // its form itself and keeps the log in sight below it.
    if (tab == 2 || tab == 5) {
        holder->layout()->addWidget(page);
        return;
    }
    auto* scroll = new QScrollArea(holder);
    scroll->setObjectName(name + QStringLiteral("_scroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setWidget(page);
    holder->layout()->addWidget(scroll);
}

void MiningCostApp::build_all_pages() {
    if (mining_page_ != nullptr) return;
    const PageContext page = page_context();
    // The calculation page applies the chosen coin as it is built and loads its live data.
    calculation_page_ = new CalculationPage(page, calls_.fetch_snapshot, calls_.fetch_volatility);
    place(1, calculation_page_);
    comparison_page_ = new ComparisonPage(page, *comparison_menu_);
    place(2, comparison_page_);
    gpu_page_ = new GpuPage(page, *gpu_menu_);
    place(3, gpu_page_);
    benchmark_page_ = new BenchmarkPage(page, *miners_);
    place(4, benchmark_page_);
    mining_page_ = new MiningPage(page, *miners_);
    place(5, mining_page_);
}

CalculationPage& MiningCostApp::calculation_page() {
    build_all_pages();
    return *calculation_page_;
}

ComparisonPage& MiningCostApp::comparison_page() {
    build_all_pages();
    return *comparison_page_;
}

GpuPage& MiningCostApp::gpu_page() {
    build_all_pages();
    return *gpu_page_;
}

BenchmarkPage& MiningCostApp::benchmark_page() {
    build_all_pages();
    return *benchmark_page_;
}

MiningPage& MiningCostApp::mining_page() {
    build_all_pages();
    return *mining_page_;
}

void MiningCostApp::load_selection() {
    const Settings& s = settings_;
    selection.coin.set(s.coin);
    selection.electricity_price.set(s.electricity_price_value.empty() ? s.electricity_ct_kwh
                                                                      : s.electricity_price_value);
    selection.electricity_unit.set(s.electricity_price_unit.empty() ? std::string("ct/kWh")
                                                                    : s.electricity_price_unit);
    selection.power.set(s.power_watts);
    selection.power_measured.set(s.power_watts_measured);
    selection.hardware_cost.set(s.hardware_cost_eur);
    selection.hardware_residual.set(s.hardware_residual_eur);
    selection.horizon.set(s.horizon_days);
}

void MiningCostApp::save() {
    Settings out = settings_;  // a page not built yet keeps its values as loaded
    if (mining_page_ != nullptr) {
        calculation_page_->store_settings(out);
        comparison_page_->store_settings(out);
        gpu_page_->store_settings(out);
        benchmark_page_->store_settings(out);
        mining_page_->store_settings(out);
    }
    out.miner_paths = miners_->paths();
    try {
        out.electricity_ct_kwh =
            format_general(price_per_kwh(selection.electricity_price.text(),
                                         selection.electricity_unit.text(), "EUR") *
                               100.0,
                           12);
    } catch (const std::exception&) {
        out.electricity_ct_kwh = settings_.electricity_ct_kwh;
    }
    out.electricity_price_value = selection.electricity_price.text();
    out.electricity_price_unit = selection.electricity_unit.text();
    out.power_watts = selection.power.text();
    out.power_watts_measured = selection.power_measured.get();
    out.hardware_cost_eur = selection.hardware_cost.text();
    out.hardware_residual_eur = selection.hardware_residual.text();
    out.horizon_days = selection.horizon.text();
    out.coin = selection.coin.text();
    try {
        save_settings(out, settings_path(context_.data_folder));
    } catch (const std::filesystem::filesystem_error& e) {
        show_error(QStringLiteral("Einstellungen speichern"),
                   QStringLiteral("Die Einstellungsdatei %1 konnte nicht geschrieben werden (%2).")
                       .arg(qstring(settings_path(context_.data_folder)),
                            QString::fromStdString(e.code().message())));
        return;
    } catch (const std::exception& e) {
        show_error(QStringLiteral("Einstellungen speichern"),
                   QStringLiteral("Die Einstellungsdatei konnte nicht geschrieben werden (%1).")
                       .arg(QString::fromStdString(user_message(e))));
        return;
    }
    status_var.set(QStringLiteral("Einstellungen gespeichert. Wallet wurde nicht gespeichert."));
}

bool MiningCostApp::close() {
    if (closing_) return true;
    if (miners_->running() || miners_->stopping()) {
        if (!miners_->stopping() &&
            !seams_->ask_yes_no(
                root_.get(), qstring(APP_NAME),
                QStringLiteral(
                    "Ein Miner oder Benchmark läuft. Prozess beenden und App schließen?")))
            return false;
        closing_ = true;
        // The window stays responsive while the miner ends; it closes when it has.
        status_var.set(QStringLiteral("Miner wird beendet …"));
        miners_->stop_then([this](const std::exception_ptr& error) {
            if (error) show_error(qstring(APP_NAME), QString::fromStdString(error_text(error)));
            finish_close();
        });
        return true;
    }
    closing_ = true;
    finish_close();
    return true;
}

void MiningCostApp::finish_close() {
    // A failed save was shown; closing still ends the program.
    save();
    close_jobs();
    info_windows_->close_all();
    closed_ = true;
    root_->hide();
    emit closed();
}

bool MiningCostApp::eventFilter(QObject* watched, QEvent* event) {
    if (watched == root_.get() && event->type() == QEvent::Paint && !painted_) {
        // The first frame is out; the other pages follow right after it.
        painted_ = true;
        QTimer::singleShot(0, this, [this] { build_all_pages(); });
    }
    if (watched == root_.get() && event->type() == QEvent::Close && !closed_) {
        event->ignore();
        close();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

void MiningCostApp::show_error(const QString& title, const QString& message) {
    status_var.set(message);
    seams_->show_error(root_.get(), title, message);
}

}  // namespace tarvelo::gui
