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
#include "gui/pages/comparison_page.h"
#include "gui/pages/gpu_page.h"
#include "gui/support/log_file.h"
#include "gui/support/qt_text.h"
#include "gui/support/ui_font.h"
#include "gui/widgets/labeled_entry.h"
#include "gui/widgets/tooltip.h"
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

std::string trimmed(const TextVar& var) { return trim(var.text()); }

// The stored GPU-ranking price for the window: US cents per kWh, as an entry shows a number.
QString whattomine_start_value(const Settings& s) {
    const std::string value =
        s.whattomine_cost_value.empty() ? s.whattomine_cost_usd_kwh : s.whattomine_cost_value;
    const std::string unit = s.whattomine_cost_unit.empty() ? "USD/kWh" : s.whattomine_cost_unit;
    double usd_per_kwh = 0.0;
    try {
        usd_per_kwh = price_per_kwh(value, unit, "USD", "WhatToMine-Strompreis");
    } catch (const std::exception&) {
        try {
            usd_per_kwh =
                price_per_kwh(s.whattomine_cost_usd_kwh, "USD/kWh", "USD", "WhatToMine-Strompreis");
        } catch (const std::exception&) {
            // Neither stored value is a price (a hand-edited file): show the text as stored.
            return qstring(value);
        }
    }
    return qstring(format_entry_number(usd_per_kwh * 100.0, 6));
}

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
    };
}

MiningCostApp::MiningCostApp(std::string id, AppContext context, std::shared_ptr<Seams> seams,
                             std::optional<LibraryCalls> calls,
                             std::filesystem::path resource_folder)
    : installation_id(std::move(id)),
      runner_owner(std::make_shared<MinerRunner>(miner_settings_folder(context.data_folder))),
      context_(std::move(context)),
      seams_(std::move(seams)),
      calls_(calls ? std::move(*calls) : LibraryCalls::standard(context_)) {
    configure_log_file(log_path(context_.data_folder));
    root_ = std::make_unique<QMainWindow>();
    info_windows_ = std::make_unique<InfoWindows>(
        root_.get(), [this](const QString& t, const QString& m) { show_error(t, m); },
        [seams = seams_](const QString& url) { seams->open_url(url); }, std::move(resource_folder));
    settings = load_settings(settings_path(context_.data_folder));

    miner_paths = settings.miner_paths;
    const std::string xmrig_path = trim(settings.xmrig_path);
    if (!xmrig_path.empty() && text_map_find(miner_paths, "xmrig") == nullptr)
        text_map_set(miner_paths, "xmrig", xmrig_path);

    configure_window();
    build_menu();
    build_layout();
    load_initial_values();
    set_coin_defaults();
    root_->installEventFilter(this);
    QTimer::singleShot(150, this, [this] { refresh_system(); });
    start_update_check();
}

MiningCostApp::~MiningCostApp() {
    close_jobs();
    root_->removeEventFilter(this);
    info_windows_->close_all();
}

void MiningCostApp::close_jobs() {
    provisioning_stop_.request_stop();
    live_request_.drop();
    if (comparison_page != nullptr) comparison_page->close_jobs();
    if (gpu_page != nullptr) gpu_page->close_jobs();
    jobs_.close();
}

void MiningCostApp::start_update_check() {
    in_background(
        [id = installation_id, context = context_](std::stop_token) {
            return run_update_check(
                id, [&context](const std::string& i) { return check_for_updates(i, context); });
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

    view_menu = bar->addMenu(QStringLiteral("Ansicht"));
    view_menu->addAction(QStringLiteral("System neu prüfen"), this, [this] { refresh_system(); });
    view_menu->addAction(QStringLiteral("Live-Daten neu laden"), this,
                         [this] { refresh_live_data(); });
    // Entries whose page or window is not part of this build stay disabled; their builders
    // connect and enable them.
    auto pending = [](QAction* action, const char* name) {
        action->setObjectName(QString::fromUtf8(name));
        action->setEnabled(false);
    };
    pending(view_menu->addAction(QStringLiteral("WhatToMine-GPU-Daten laden")),
            "whattomine_load_action");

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
    for (QMenu* menu : {file, view_menu, help}) menu->setTearOffEnabled(false);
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
    std::vector<QWidget*> pages;
    for (const char* name : names) {
        auto* page = new QWidget(tabs_);
        page->setObjectName(QString::fromUtf8(name));
        pages.push_back(page);
    }
    build_system_page(pages[0]);
    build_calculation_page(pages[1]);
    comparison_page = new ComparisonPage(*this, *pages[2]);
    gpu_page = new GpuPage(*this, *pages[3]);
    build_benchmark_page(pages[4]);
    build_mining_page(pages[5]);
    for (std::size_t i = 0; i < pages.size(); ++i) {
        const QString name = QString::fromUtf8(names[i]);
        // The miner comparison fits low windows and scrolls its table in its own view; inside a
        // scroll area that view lays its table over its details. The mining page scrolls its
        // form itself and keeps the log in sight below it.
        if (i == 2 || i == 5) {
            tabs_->addTab(pages[i], name);
            continue;
        }
        // A page taller than a low window scrolls instead of being pressed together.
        auto* scroll = new QScrollArea(tabs_);
        scroll->setObjectName(name + QStringLiteral("_scroll"));
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->setWidget(pages[i]);
        tabs_->addTab(scroll, name);
    }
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

void MiningCostApp::load_initial_values() {
    const Settings& s = settings;
    selection.coin.set(s.coin);
    selection.electricity_price.set(s.electricity_price_value.empty() ? s.electricity_ct_kwh
                                                                      : s.electricity_price_value);
    selection.electricity_unit.set(s.electricity_price_unit.empty() ? std::string("ct/kWh")
                                                                    : s.electricity_price_unit);
    selection.power.set(s.power_watts);
    selection.hardware_cost.set(s.hardware_cost_eur);
    selection.hardware_residual.set(s.hardware_residual_eur);
    selection.horizon.set(s.horizon_days);
    miner_path_var.set(QString());
    const std::string* xmrig = text_map_find(miner_paths, "xmrig");
    if (xmrig != nullptr && !xmrig->empty()) {
        xmrig_var.set(*xmrig);
    } else {
        const auto installed =
            installed_miner_path("xmrig", miner_storage_root(context_.data_folder));
        xmrig_var.set(installed.empty() ? QString() : qstring(installed));
    }
    xmrig_benchmark_cpu_percent_var.set(s.xmrig_benchmark_cpu_percent);
    update_xmrig_benchmark_limit_note();
    endpoint_var.set(s.endpoint);
    worker_var.set(s.worker);
    threads_var.set(s.threads);
    whattomine_cost_var.set(whattomine_start_value(s));
    whattomine_cost_unit_var.set(QStringLiteral("ct/kWh"));
}

void MiningCostApp::choose_coin(const QString& name) {
    selection.coin.set(name);
    set_coin_defaults();
}

void MiningCostApp::set_coin_defaults() {
    const std::string coin = selection.coin.text();
    if (coin == CUSTOM_COIN) {
        algorithm_var.set(QString::fromUtf8(CUSTOM_COIN));
        source_var.set(QStringLiteral("Manuelle Daten – keine Online-Abfrage."));
        return;
    }
    const CoinProfile* profile = nullptr;
    try {
        profile = &profile_by_name(coin);
    } catch (const LookupError&) {
        status_var.set("Unbekanntes Coin-Profil: " + coin);
        return;
    }
    algorithm_var.set(profile->algorithm);
    hashrate_var.set(profile->default_hashrate);
    hashrate_unit_var.set(profile->default_hashrate_unit);
    source_var.set(profile->ticker + " · " + profile->hardware_class + ": " +
                   profile->calculation_note);
    configure_miner_for_profile(profile->key);
    if (profile->live_data_supported) {
        refresh_live_data();
        return;
    }
    for (TextVar* var : {&price_var, &network_hashrate_var, &reward_var, &block_time_var})
        var->set(QString());
    const std::string catalog = default_catalog_path().filename().string();
    source_var.set(profile->ticker + " aus " + catalog +
                   ": Keine Live-Datenquelle eingerichtet; Netzwerkwerte manuell eintragen.");
    status_var.set(profile->name + " wurde dynamisch aus " + catalog + " geladen.");
}

void MiningCostApp::save() {
    const std::string path = trimmed(miner_path_var);
    if (!active_adapter_key.empty() && !path.empty())
        text_map_set(miner_paths, active_adapter_key, path);
    const std::string xmrig = trimmed(xmrig_var);
    if (!xmrig.empty()) text_map_set(miner_paths, "xmrig", xmrig);

    Settings out = settings;  // columns and wrap flags stay as loaded until their views exist
    if (comparison_page != nullptr) {
        out.miner_comparison_columns = comparison_page->table().visible_columns();
        out.miner_comparison_wrap = comparison_page->table().wrap_details();
    }
    if (gpu_page != nullptr) {
        out.gpu_report_columns = gpu_page->table().visible_columns();
        out.gpu_report_wrap = gpu_page->table().wrap_details();
    }
    try {
        out.electricity_ct_kwh =
            format_general(price_per_kwh(selection.electricity_price.text(),
                                         selection.electricity_unit.text(), "EUR") *
                               100.0,
                           12);
    } catch (const std::exception&) {
        out.electricity_ct_kwh = settings.electricity_ct_kwh;
    }
    try {
        const double usd =
            price_per_kwh(whattomine_cost_var.text(), whattomine_cost_unit_var.text(), "USD",
                          "WhatToMine-Strompreis");
        out.whattomine_cost_usd_kwh =
            usd >= 0.0 && usd <= 10.0 ? format_general(usd, 12) : settings.whattomine_cost_usd_kwh;
    } catch (const std::exception&) {
        out.whattomine_cost_usd_kwh = settings.whattomine_cost_usd_kwh;
    }
    out.electricity_price_value = selection.electricity_price.text();
    out.electricity_price_unit = selection.electricity_unit.text();
    out.power_watts = selection.power.text();
    out.hardware_cost_eur = selection.hardware_cost.text();
    out.hardware_residual_eur = selection.hardware_residual.text();
    out.horizon_days = selection.horizon.text();
    out.coin = selection.coin.text();
    out.xmrig_path = xmrig;
    out.xmrig_benchmark_cpu_percent = trimmed(xmrig_benchmark_cpu_percent_var);
    out.miner_paths = miner_paths;
    out.endpoint = endpoint_var.text();
    out.worker = worker_var.text();
    out.threads = threads_var.text();
    out.whattomine_cost_value = whattomine_cost_var.text();
    out.whattomine_cost_unit = whattomine_cost_unit_var.text();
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
    if (runner.running() || stopping_miner_) {
        if (!stopping_miner_ &&
            !seams_->ask_yes_no(
                root_.get(), qstring(APP_NAME),
                QStringLiteral(
                    "Ein Miner oder Benchmark läuft. Prozess beenden und App schließen?")))
            return false;
        closing_ = true;
        // The window stays responsive while the miner ends; it closes when it has.
        status_var.set(QStringLiteral("Miner wird beendet …"));
        stop_miner_then([this](const std::exception_ptr& error) {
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

void MiningCostApp::stop_miner_then(std::function<void(std::exception_ptr)> then) {
    stopping_miner_ = true;
    auto finished = [this, then = std::move(then)](std::exception_ptr error) {
        stopping_miner_ = false;
        then(std::move(error));
    };
    in_background(
        [runner = runner_owner](std::stop_token) {
            runner->stop();
            return true;
        },
        [finished](bool) { finished(nullptr); },
        [finished](const std::exception_ptr& error) { finished(error); });
}

bool MiningCostApp::eventFilter(QObject* watched, QEvent* event) {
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

QPushButton* MiningCostApp::button(QWidget* parent, const QString& caption,
                                   std::function<void()> action, const QString& tooltip) {
    auto* b = new QPushButton(caption, parent);
    connect(b, &QPushButton::clicked, this, [action = std::move(action)] { action(); });
    attach_tooltip(*b, tooltip);
    return b;
}

QLineEdit* MiningCostApp::labeled_entry(QWidget* parent, QGridLayout& grid, int row,
                                        const QString& label, TextVar& var, const QString& tooltip,
                                        int width_chars) {
    QLineEdit* entry = gui::labeled_entry(parent, grid, row, label, var, width_chars);
    attach_tooltip(*entry, tooltip);
    return entry;
}

void MiningCostApp::attach_tooltip(QWidget& control, const QString& text) {
    // Owned by the control; never Qt's own tooltip.
    if (!text.isEmpty()) new ToolTip(&control, text);
}

}  // namespace tarvelo::gui
