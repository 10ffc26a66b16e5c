/*
 * Builds the mining page and drives one miner run from choosing a coin to the miner's exit. The
 * chosen coin gives a profile and a miner adapter; the adapter's key decides which remembered or
 * installed program fills the path field, and the profile supplies the endpoint default. Starting
 * runs a fixed series of checks, builds the launch from the form, and hands line and exit
 * callbacks to the runner shared through MinerHost. Those callbacks run off the GUI thread and
 * post back through jobs_, dropping anything from an earlier run by its generation. Stopping goes
 * through MinerHost, so the GUI thread never waits on the process.
 */
#include "gui/pages/mining_page.h"

#include "common/app_metadata.h"
#include "common/app_paths.h"
#include "common/errors.h"
#include "common/german_numbers.h"
#include "common/numbers.h"
#include "common/text.h"
#include "core/coin_catalog.h"
#include "core/coin_profiles.h"
#include "core/electricity_price.h"
#include "gui/support/log_file.h"
#include "gui/support/output_lines.h"
#include "gui/support/power_sampling.h"
#include "gui/support/qt_text.h"
#include "gui/widgets/controls.h"
#include "gui/widgets/labeled_entry.h"
#include "gui/widgets/measured_power_line.h"
#include "gui/widgets/text_area.h"
#include "miners/miner_adapters.h"
#include "miners/miner_provisioning.h"
#include "miners/miner_setup.h"
#include "platform/process.h"
#include "reports/calculation_report.h"
#include "state/settings_store.h"
#include "system/power_measurement.h"
#include "system/system_text.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QTextDocument>
#include <QVBoxLayout>

#include <optional>
#include <vector>

namespace tarvelo::gui {

namespace {

// Message for a start attempted with the custom coin entry, which start_mining rejects before it
// looks for any profile or adapter.
constexpr const char* NEEDS_PROFILE = "Der Minerstart benötigt ein eingebautes Coin-Profil.";

// Keeps a wrapped label as high as its text needs at its current width: in a grid it would
// otherwise get the height of its unwrapped text and overlap the next row.
class WrappedHeight : public QObject {
  public:
    // The label becomes the filter's QObject parent, so the filter is deleted with the label and
    // never watches a widget that is gone.
    explicit WrappedHeight(QLabel& label) : QObject(&label), label_(label) {
        label.installEventFilter(this);
    }
    // Called on every resize of the label and, through the connection in the constructor, whenever
    // its text changes, because a new text of the same width does not resize the label.
    void update() {
        // The label's own answer includes its minimum height; ask without it.
        label_.setMinimumHeight(0);
        // Without the reset, the previous minimum could lift the answer, and the label could never
        // shrink again after a longer text. std::max turns a negative "no height for width" answer
        // into a minimum of zero.
        label_.setMinimumHeight(std::max(0, label_.heightForWidth(label_.width())));
    }

  protected:
    // Returning false lets the resize still reach the label, so the filter only adds a height
    // update and never replaces the label's own handling.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == &label_ && event->type() == QEvent::Resize) update();
        return false;
    }

  private:
    QLabel& label_;
};

}  // namespace

MiningPage::MiningPage(PageContext lent, MinerHost& miners, QWidget* parent)
    : QWidget(parent), page_(lent), miners_(miners) {
    // The saved endpoint, worker and thread count go into the variables before any widget is
    // bound, so each entry shows them as soon as it exists.
    endpoint_.set(page_.settings.endpoint);
    worker_.set(page_.settings.worker);
    threads_.set(page_.settings.threads);
    QWidget* tab = this;
    // The form scrolls in a low window instead of pressing its rows over each other (the longest
    // miner notes need three lines); the log below it keeps its own area, so it stays in sight.
    auto* tab_column = new QVBoxLayout(tab);
    tab_column->setContentsMargins(0, 0, 0, 0);
    auto* split = new QSplitter(Qt::Vertical, tab);
    split->setObjectName(QStringLiteral("mining_split"));
    split->setChildrenCollapsible(false);
    tab_column->addWidget(split);
    auto* scroll = new QScrollArea(split);
    scroll->setObjectName(QStringLiteral("mining_scroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    split->addWidget(scroll);
    auto* page = new QWidget(scroll);
    scroll->setWidget(page);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(8);

    auto* warning = new QLabel(
        QStringLiteral("Die App lädt einen Miner nur nach Ihrer ausdrücklichen Zustimmung aus "
                       "dessen offiziellem GitHub-Release. Download und Start sind getrennte "
                       "Bestätigungen. Ausschließlich Solo-Mining über lokale Dienste, kein "
                       "Autostart und kein verstecktes Mining."),
        page);
    warning->setWordWrap(true);
    warning->setMaximumWidth(980);
    // The warning stays at most 980 pixels wide, so its height at that width is a floor that keeps
    // all of its wrapped lines visible.
    warning->setMinimumHeight(warning->heightForWidth(980));
    warning->setStyleSheet(QStringLiteral("color: #8a3b00;"));
    column->addWidget(warning);

    auto* coin_frame = new QGroupBox(QStringLiteral("Coin für das Mining auswählen"), page);
    auto* coin_column = new QVBoxLayout(coin_frame);
    auto* coin_row = new QHBoxLayout;
    coin_row->addWidget(new QLabel(QStringLiteral("Coin"), coin_frame));
    auto* coin_box = new QComboBox(coin_frame);
    coin_box->setObjectName(QStringLiteral("mining_coin_box"));
    for (const std::string& name : coin_names()) coin_box->addItem(qstring(name));
    // The box shows page_.selection.coin, the variable the other coin box uses too; a coin chosen
    // elsewhere appears here without a separate connection.
    bind(page_.selection.coin, *coin_box);
    attach_tooltip(*coin_box,
                   QStringLiteral("Wählt eines der geprüften Coin-Profile für die "
                                  "Solo-Mining-Vorbereitung. Benutzerdefinierte Profile besitzen "
                                  "keinen sicheren Mineradapter."));
    // Both coin boxes show the one chosen coin; choosing here chooses it everywhere.
    connect(coin_box, &QComboBox::activated, this,
            [this, coin_box] { page_.selection.choose_coin(coin_box->currentText()); });
    coin_row->addWidget(coin_box);
    coin_row->addStretch(1);
    coin_column->addLayout(coin_row);
    coin_column->addWidget(new QLabel(
        QStringLiteral("Die Auswahl wird mit „Kalkulation“ synchronisiert und stellt Miner, "
                       "Algorithmus sowie lokalen Standard-Endpunkt passend ein."),
        coin_frame));
    column->addWidget(coin_frame);

    auto* config = new QGroupBox(QStringLiteral("Miner-Konfiguration"), page);
    auto* grid = new QGridLayout(config);
    // Column 1 holds the entries and takes all spare width; the labels and the buttons in column 2
    // keep their natural width.
    grid->setColumnStretch(1, 1);
    // Ten rows and the log must fit the window's 790 pixels.
    grid->setVerticalSpacing(3);
    auto label = [config](const QString& text) { return new QLabel(text, config); };
    grid->addWidget(label(QStringLiteral("Betriebsart")), 0, 0);
    auto* mode = label(QStringLiteral("Nur Solo auf diesem Rechner"));
    attach_tooltip(*mode, QStringLiteral("Die App akzeptiert ausschließlich lokale Node-, RPC- "
                                         "oder Solo-Stratum-Dienste."));
    grid->addWidget(mode, 0, 1);
    auto* miner_label = new QLabel(config);
    bind(miner_label_, *miner_label);
    grid->addWidget(miner_label, 1, 0);
    // Shared maker for the form's entries: the object name lets each field be found by name, the
    // minimum width fits about 54 characters, and bind keeps the field and its TextVar in step
    // both ways.
    auto entry = [this, config](TextVar& var, const char* name, const QString& tooltip) {
        auto* e = new QLineEdit(config);
        e->setObjectName(QString::fromUtf8(name));
        e->setMinimumWidth(width_for_chars(*e, 54));
        bind(var, *e);
        attach_tooltip(*e, tooltip);
        return e;
    };
    grid->addWidget(entry(miner_path_, "miner_path_entry",
                          qstring("Pfad zur für den gewählten Coin eingerichteten Miner-" +
                                  program_file_word() + ".")),
                    1, 1);
    grid->addWidget(button(
                        config, QStringLiteral("Auswählen"), [this] { choose_miner(); },
                        qstring("Wählt eine bereits vorhandene, zum Coin passende Miner-" +
                                program_file_word() + ".")),
                    1, 2);
    auto* actions = new QHBoxLayout;
    actions->setSpacing(6);  // the grid's differing spacings leave nested layouts none
    // The lambda reads provisioning_ only when clicked; by then the constructor has assigned it
    // further down.
    actions->addWidget(button(
        config, QStringLiteral("Miner automatisch bereitstellen"),
        [this] { provisioning_->prepare(); },
        QStringLiteral("Prüft das aktuelle offizielle GitHub-Release und fragt vor dem Download "
                       "nach.")));
    actions->addWidget(button(
        config, QStringLiteral("Offizielle Projektseite"), [this] { open_miner_project(); },
        QStringLiteral("Öffnet die offizielle GitHub-Projektseite des ausgewählten Miners.")));
    // Shown only while a release is being installed.
    provisioning_ = new ProvisioningRow(page_, miners_, config);
    connect(provisioning_, &ProvisioningRow::installed, this,
            [this](const QString& line) { append_line(*log_, line); });
    // Forwards the row's finished signal as the page's own miner_provisioning_finished, so code
    // outside sees only the page.
    connect(provisioning_, &ProvisioningRow::finished, this,
            &MiningPage::miner_provisioning_finished);
    actions->addWidget(provisioning_, 1);
    actions->addStretch(0);
    grid->addLayout(actions, 2, 0, 1, 3);
    auto* info = new QLabel(config);
    info->setObjectName(QStringLiteral("miner_info"));
    info->setWordWrap(true);
    info->setMaximumWidth(880);
    bind(miner_info_, *info);
    // Air above the endpoint row, so the note reads as the miner's and not as the row's.
    info->setContentsMargins(0, 2, 0, 10);
    // The WrappedHeight filter is parented to the label and is not leaked; the connection uses
    // info as its context, so it ends when the label is destroyed.
    auto* info_height = new WrappedHeight(*info);
    connect(&miner_info_, &TextVar::changed, info, [info_height] { info_height->update(); });
    grid->addWidget(info, 3, 0, 1, 3);
    auto* endpoint_label = new QLabel(config);
    bind(endpoint_label_, *endpoint_label);
    grid->addWidget(endpoint_label, 4, 0);
    grid->addWidget(entry(endpoint_, "endpoint_entry",
                          QStringLiteral("Ausschließlich ein lokaler Node-, RPC- oder "
                                         "Solo-Stratum-Dienst auf localhost, 127.0.0.1 oder ::1.")),
                    4, 1);
    grid->addWidget(label(QStringLiteral("Öffentliche Wallet")), 5, 0);
    grid->addWidget(entry(wallet_, "wallet_entry",
                          QStringLiteral("Nur die öffentliche Auszahlungsadresse. Niemals Seed "
                                         "oder privaten Schlüssel eintragen.")),
                    5, 1);
    grid->addWidget(label(QStringLiteral("Worker-Name")), 6, 0);
    grid->addWidget(entry(worker_, "worker_entry",
                          QStringLiteral("Frei wählbarer Worker-Name für den lokalen "
                                         "Solo-Stratum-Dienst.")),
                    6, 1);
    grid->addWidget(label(QStringLiteral("RPC-Benutzer")), 7, 0);
    grid->addWidget(entry(rpc_user_, "rpc_user_entry",
                          QStringLiteral("Nur für Bitcoin-, Litecoin- oder Dogecoin-Solo-Mining: "
                                         "RPC-Benutzer des lokalen Full Nodes. Wird nicht "
                                         "gespeichert.")),
                    7, 1);
    grid->addWidget(label(QStringLiteral("Lokales RPC-/Stratum-Passwort")), 8, 0);
    auto* password = entry(password_, "password_entry",
                           QStringLiteral("Passwort des lokalen Full Nodes oder "
                                          "Solo-Stratum-Diensts. Wird weder gespeichert noch in "
                                          "der Befehlsvorschau angezeigt."));
    password->setEchoMode(QLineEdit::Password);
    // The style sheet sets which character masks the password; echo mode alone already hides the
    // text.
    password->setStyleSheet(QStringLiteral("lineedit-password-character: 8226;"));
    grid->addWidget(password, 8, 1);
    grid->addWidget(label(QStringLiteral("CPU-Threads")), 9, 0);
    grid->addWidget(entry(threads_, "threads_entry",
                          QStringLiteral("Wird von XMRig und cpuminer-opt verwendet; bei GMiner "
                                         "ohne Bedeutung.")),
                    9, 1);
    column->addWidget(config);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(button(
        page, QStringLiteral("Befehl prüfen"), [this] { preview_mining_command(); },
        QStringLiteral("Zeigt den vollständigen Startbefehl mit gekürzter Wallet-Adresse, ohne "
                       "ihn auszuführen.")));
    buttons->addWidget(button(
        page, QStringLiteral("Mining starten"), [this] { start_mining(); },
        QStringLiteral("Fragt nochmals nach und startet danach den ausgewählten Miner ohne "
                       "sichtbares Konsolenfenster.")));
    buttons->addWidget(button(
        page, QStringLiteral("Mining stoppen"), [this] { stop_mining(); },
        QStringLiteral("Beendet den von dieser App gestarteten Miner-Prozess.")));
    buttons->addStretch(1);
    column->addLayout(buttons);

    auto* consent = new QCheckBox(
        QStringLiteral(
            "Ich bestätige, dass Mining Stromkosten, Wärme und Hardwareverschleiß verursacht."),
        page);
    consent->setObjectName(QStringLiteral("consent_box"));
    bind(consent_, *consent);
    attach_tooltip(*consent, QStringLiteral("Diese Bestätigung ist vor jedem Start erforderlich."));
    column->addWidget(consent);
    auto* cost = new QLabel(page);
    cost->setObjectName(QStringLiteral("hourly_cost"));
    bind(hourly_cost_, *cost);
    column->addWidget(cost);
    // Built before the sampler, because the sampler's signals are connected straight into this
    // line.
    power_line_ = new MeasuredPowerLine(MeasuredPowerLine::Mode::compact, page);
    power_line_->setObjectName(QStringLiteral("mining_power"));
    power_line_->hide();  // until a miner runs
    column->addWidget(power_line_);
    // Samples the machine's power once a second; the page is its parent, and close_jobs ends it
    // before the page goes away.
    power_ = new PowerSampling(power_environment(page_.context), std::chrono::seconds(1), this);
    connect(power_, &PowerSampling::measured, power_line_, &MeasuredPowerLine::show_current);
    // Each sample while running updates the line in place, and the final measurement replaces it
    // when sampling finishes.
    connect(power_, &PowerSampling::finished, power_line_,
            [this](const PowerMeasurement& measurement) { power_line_->show_final(measurement); });
    column->addStretch(1);

    // Twelve lines at least, beside the frame and the horizontal scroll bar; spare height goes
    // to the form, so its buttons come into sight before the log grows.
    constexpr int log_lines = 12;
    auto* log_area = new QWidget(split);
    auto* log_column = new QVBoxLayout(log_area);
    log_column->setContentsMargins(10, 0, 10, 6);
    // The log gets scroll bars in both directions; bound_output_area then caps it to the same line
    // count that OutputLines keeps waiting.
    log_ = text_with_scrollbars(log_area, log_lines);
    log_->setObjectName(QStringLiteral("mining_log"));
    bound_output_area(*log_);
    // Ignored lets the splitter give the log any height it likes without the log's size hint
    // asking for more, while the explicit minimum below still sets the floor.
    log_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Ignored);
    // The twelve lines plus frame, scroll bar and document margins. For example, a line spacing of
    // 16, a frame of 1, a scroll bar of 17 and a margin of 4 give 12·16 + 2 + 17 + 8 = 219 pixels.
    log_->setMinimumHeight(log_lines * log_->fontMetrics().lineSpacing() + 2 * log_->frameWidth() +
                           log_->horizontalScrollBar()->sizeHint().height() +
                           2 * static_cast<int>(log_->document()->documentMargin()));
    log_column->addWidget(log_);
    split->addWidget(log_area);
    // The form at index 0 takes all extra height, and the log at index 1 stays at its minimum
    // until the user drags the splitter.
    split->setStretchFactor(0, 1);
    split->setStretchFactor(1, 0);

    // A miner installed for the adapter in use is the program to start.
    connect(&miners_, &MinerHost::path_changed, this,
            [this](const QString& adapter_key, const QString& path) {
                // A path installed or chosen for any other adapter is only remembered; the field
                // changes only when it belongs to the adapter in use.
                if (adapter_key.toStdString() == active_adapter_key_) miner_path_.set(path);
            });
    Selection& selection = page_.selection;
    // A coin chosen on either page reconfigures miner, labels and endpoint; a new system fills the
    // thread count and recomputes the cost.
    connect(&selection, &Selection::coin_chosen, this, [this] { configure_miner_for_coin(); });
    connect(&selection, &Selection::system_changed, this, [this] { adopt_system(); });
    // Any change of power, price or price unit recomputes the estimated cost and the price the
    // power line uses.
    for (TextVar* cost :
         {&selection.power, &selection.electricity_price, &selection.electricity_unit})
        connect(cost, &TextVar::changed, this, [this] { update_hourly_cost(); });
    // The first fill happens here, after every connection exists. adopt_system comes last, so the
    // cost label shows a value even when no system is known yet.
    configure_miner_for_coin();
    adopt_system();
}

void MiningPage::adopt_system() {
    // Only an empty field is filled, so a saved or typed thread count is never overwritten by the
    // suggestion.
    if (const auto& system = page_.selection.system(); system && trim(threads_.text()).empty())
        threads_.set(std::to_string(suggested_threads(*system)));
    update_hourly_cost();
}

void MiningPage::store_settings(Settings& out) {
    const std::string path = trim(miner_path_.text());
    // The program in the field is first remembered under the adapter in use, because settings for
    // MinerHost are stored with the other programs, not in out.
    if (!active_adapter_key_.empty() && !path.empty()) miners_.set_path(active_adapter_key_, path);
    out.endpoint = endpoint_.text();
    out.worker = worker_.text();
    out.threads = threads_.text();
}

void MiningPage::close_jobs() {
    // Ends the sampler, then the provisioning row's jobs, then the page's own deliveries, so no
    // posted miner line or exit reaches the page after this call.
    power_->close();
    provisioning_->close_jobs();
    jobs_.close();
}

void MiningPage::update_hourly_cost() {
    const Selection& selection = page_.selection;
    // The text note is computed from the raw form texts, independent of whether the price converts
    // below.
    hourly_cost_.set(hourly_cost_note(selection.power.text(), selection.electricity_price.text(),
                                      selection.electricity_unit.text()));
    std::optional<double> eur_per_kwh;
    try {
        // The price is converted to euros per kilowatt-hour for the measured-power line; any
        // failure there gives nullopt instead of an exception.
        eur_per_kwh = price_per_kwh(selection.electricity_price.text(),
                                    selection.electricity_unit.text(), "EUR");
    } catch (const std::exception&) {
        eur_per_kwh.reset();  // the line says to check the price
    }
    power_line_->set_electricity_price(eur_per_kwh);
}

void MiningPage::configure_miner_for_coin() {
    const CoinProfile* found = find_profile_by_name(page_.selection.coin.text());
    // A name with no built-in profile returns before anything changes, so the path, labels and
    // endpoint of the last real coin stay.
    if (found == nullptr) return;  // the custom entry has no miner; the last one stays shown
    const CoinProfile& profile = *found;
    const MinerAdapter* found_adapter = nullptr;
    try {
        // Loading the catalog or finding the adapter may throw; that is logged as a warning and
        // leaves the previous configuration in place.
        found_adapter = &adapter_for_coin(profile.key, load_coin_catalog());
    } catch (const std::exception& e) {
        log_warning("Kein Miner für " + profile.key + ": " + user_message(e));
        return;
    }
    const MinerAdapter& adapter = *found_adapter;
    const std::string path = trim(miner_path_.text());
    // The path typed for the old adapter is remembered before the switch. So, with coin A on
    // adapter X showing path p, choosing coin B on adapter Y stores p under X, and returning to A
    // later shows p again.
    if (!active_adapter_key_.empty() && !path.empty()) miners_.set_path(active_adapter_key_, path);
    active_adapter_key_ = adapter.key;
    // A remembered program wins; otherwise one installed under the data folder's miner storage is
    // used, and with neither the field is cleared instead of keeping the old adapter's program.
    if (const std::string remembered = miners_.path(adapter.key); !remembered.empty()) {
        miner_path_.set(remembered);
    } else {
        const auto installed =
            installed_miner_path(adapter.key, miner_storage_root(page_.context.data_folder));
        miner_path_.set(installed.empty() ? QString() : qstring(installed));
    }
    miner_label_.set(miner_label(adapter, profile));
    miner_info_.set(miner_info(adapter, profile));
    endpoint_label_.set(adapter.endpoint_label);
    // Runs last, after the adapter's endpoint label is set; endpoint_for_coin gets the current
    // text and the profile, so its result can depend on both.
    apply_endpoint_default();
}

void MiningPage::apply_endpoint_default() {
    const CoinProfile* profile = nullptr;
    try {
        // A coin without a mining profile throws here and leaves the endpoint unchanged.
        profile = &mining_profile(page_.selection.coin.text());
    } catch (const std::exception&) {
        return;
    }
    endpoint_.set(endpoint_for_coin(endpoint_.text(), *profile));
}

void MiningPage::choose_miner() {
    const MinerAdapter* adapter = nullptr;
    try {
        adapter =
            &adapter_for_coin(mining_profile(page_.selection.coin.text()).key, load_coin_catalog());
    } catch (const std::exception& e) {
        page_.show_error(QStringLiteral("Miner auswählen"),
                         QString::fromStdString(user_message(e)));
        return;
    }
    const QString chosen = page_.seams.open_file_name(
        &page_.window, qstring(adapter->display_name + "-" + program_file_word() + " auswählen"),
        qstring(program_file_filter() + ";;" + all_files_filter()));
    // A cancelled dialog returns an empty name and changes nothing.
    if (chosen.isEmpty()) return;
    miner_path_.set(chosen);
    // The choice is remembered under its adapter at once, not only when settings are stored.
    miners_.set_path(adapter->key, chosen.toStdString());
}

void MiningPage::open_miner_project() {
    try {
        const MinerAdapter& adapter =
            adapter_for_coin(mining_profile(page_.selection.coin.text()).key, load_coin_catalog());
        page_.seams.open_url(qstring(adapter.project_url()));
    } catch (const std::exception& e) {
        page_.show_error(QStringLiteral("Miner-Projektseite"),
                         QString::fromStdString(user_message(e)));
    }
}

MinerLaunch MiningPage::mining_command() {
    const CoinProfile& profile = mining_profile(page_.selection.coin.text());
    // Throws for a text that is not a whole number; preview_mining_command and start_mining catch
    // and show it.
    const std::int64_t threads = parse_whole_number(threads_.text(), "CPU-Threads");
    MinerCommandRequest request;
    request.coin_key = profile.key;
    request.executable = miner_path_.text();
    request.endpoint = endpoint_.text();
    request.wallet = wallet_.text();
    request.worker = worker_.text();
    request.password = password_.text();
    request.rpc_user = rpc_user_.text();
    // Out-of-range counts stay out of range instead of wrapping into it.
    request.threads = static_cast<int>(std::clamp<std::int64_t>(threads, -1, 1 << 20));
    return build_miner_launch(request, load_coin_catalog());
}

void MiningPage::preview_mining_command() {
    try {
        // Only preview() is logged, never the launch's full command.
        const std::string preview = mining_command().preview();
        append_line(*log_, qstring("Vorschau: " + preview));
        page_.status.set(QStringLiteral(
            "Startbefehl geprüft. Wallet und Zugangsdaten sind in der Anzeige verborgen."));
    } catch (const std::exception& e) {
        page_.show_error(QStringLiteral("Befehl prüfen"), QString::fromStdString(user_message(e)));
    }
}

void MiningPage::start_mining() {
    // The checks run in order: a running miner and a missing acknowledgement refuse first, then
    // everything that can throw is validated inside one try, and only then is the user asked.
    if (miners_.runner().running()) {
        page_.seams.show_error(&page_.window, qstring(APP_NAME),
                               QStringLiteral("Ein Miner-Prozess läuft bereits."));
        return;
    }
    if (!consent_.get()) {
        page_.seams.show_error(
            &page_.window, qstring(APP_NAME),
            QStringLiteral(
                "Bitte bestätigen Sie zuerst den Hinweis zu Stromkosten, Wärme und Verschleiß."));
        return;
    }
    const CoinProfile* profile = nullptr;
    const MinerAdapter* adapter = nullptr;
    std::optional<MinerLaunch> launch;
    double cost_per_hour = 0.0;
    std::string origin;
    try {
        // The custom entry is refused by name before profile_for_coin is called, with
        // NEEDS_PROFILE as the message.
        if (page_.selection.coin.text() == CUSTOM_COIN_NAME) throw InvalidValueError(NEEDS_PROFILE);
        profile = &profile_for_coin(page_.selection.coin.text());
        adapter = &adapter_for_coin(profile->key, load_coin_catalog());
        launch = mining_command();
        const MiningInputs inputs = inputs_from_texts(page_.selection.input_texts());
        const std::string endpoint = endpoint_.text();
        // The local service must answer within one second; otherwise the start stops with a
        // message naming the adapter and endpoint.
        if (!local_daemon_reachable(endpoint, std::chrono::seconds(1)))
            throw InvalidValueError(service_unreachable_message(*adapter, endpoint));
        cost_per_hour =
            electricity_cost_per_hour(inputs.power_watts, inputs.electricity_eur_per_kwh);
        // The origin note describes where the miner program came from, based on the provenance
        // found for the launch's executable.
        origin = origin_note(find_miner_provenance(launch->executable()));
        // A miner that can take its password only on the command line says so.
        if (const std::string note = launch->command_line_password_note(); !note.empty())
            origin += "\n" + note;
    } catch (const std::exception& e) {
        page_.show_error(QStringLiteral("Mining starten"), QString::fromStdString(user_message(e)));
        return;
    }

    const std::string question =
        "Coin/Algorithmus: " + profile->name + " / " + profile->algorithm +
        "\nMiner: " + adapter->display_name + "\n" + adapter->fee_note + "\n" + origin +
        "\n\nGeschätzte Stromkosten: " + format_number(cost_per_hour, 4) +
        " € pro Stunde.\n\nSolo-Mining: Es gibt keine Teilzahlung. Nur ein vollständig gefundener "
        "Block erzeugt eine Belohnung.\n\nDer Miner läuft, bis Sie ihn stoppen oder die App "
        "schließen. Die App speichert keinen privaten Schlüssel. Jetzt starten?";
    if (!page_.seams.ask_yes_no(&page_.window, QStringLiteral("Mining wirklich starten?"),
                                qstring(question)))
        return;

    // The acknowledgement is cleared once the user confirms, so each start needs it ticked again,
    // even when the start below fails.
    consent_.set(false);
    append_line(*log_, qstring("Start: " + launch->preview()));
    log_info(adapter->display_name + " wurde für " + profile->key +
             " nach Benutzerbestätigung gestartet.");
    // Every callback posts through this guard, so after close_jobs their deliveries are dropped
    // instead of reaching a page that is gone.
    auto box = jobs_.guard();
    // The run's own copy of what it was given: the output thread masks with it and never reads
    // the form.
    const std::string miner = adapter->display_name;
    auto output = std::make_shared<OutputLines>();
    // Runs on the runner's output thread. add returns true only when no flush is waiting, so at
    // most one post is queued however fast lines arrive.
    auto on_line = [this, box, output](MinerRunner::Generation generation,
                                       const std::string& line) {
        // The runner masks the run's own secrets before a line gets here.
        if (!output->add(qstring(line))) return;
        // The posted flush also drains lines added after this one, since add only queued them.
        box->post([this, generation, output] {
            if (generation != miners_.runner().generation())
                return;  // a late line of an earlier run
            output->flush_into(*log_);
        });
    };
    // The exit is written to the log file right away on the runner's thread; the page is updated
    // only through the posted part.
    auto on_exit = [this, box, miner, output](MinerRunner::Generation generation, int code) {
        log_info(miner + " beendet, Code " + std::to_string(code) + ".");
        box->post([this, generation, code, miner, output] {
            // An exit from an earlier run must not stop sampling or change the status for the run
            // now going.
            if (generation != miners_.runner().generation()) return;
            // Lines still waiting are written before the exit line, so the log keeps the run's
            // order.
            output->flush_into(*log_);
            power_->stop();
            append_line(*log_,
                        qstring(miner + " beendet, Rückgabecode " + std::to_string(code) + "."));
            page_.status.set(QStringLiteral("Mining-Prozess beendet."));
            emit miner_exited();
        });
    };
    try {
        // If start throws, the power line stays hidden and sampling never begins.
        miners_.runner().start(*launch, std::move(on_line), std::move(on_exit));
        power_line_->clear();
        power_line_->show();
        power_->start();
        page_.status.set(QStringLiteral("Mining läuft. Kostenanzeige beachten."));
    } catch (const std::exception& e) {
        page_.show_error(QStringLiteral("Mining starten"), QString::fromStdString(user_message(e)));
    }
}

void MiningPage::stop_mining() {
    // Checked before running(), because a miner still being stopped may still report running, and
    // a second stop must not be started.
    if (miners_.stopping()) {  // a second click: the first stop is still under way
        page_.status.set(QStringLiteral("Miner wird beendet …"));
        return;
    }
    if (!miners_.runner().running()) {
        page_.status.set(QStringLiteral("Kein Miner läuft."));
        // Emitted even when nothing runs, so whoever waits on miner_stop_finished gets it on this
        // path as well as after a real stop.
        emit miner_stop_finished();
        return;
    }
    page_.status.set(QStringLiteral("Miner wird beendet …"));
    // The callback runs on the GUI thread once the worker has stopped the miner; an error is
    // shown, otherwise the status reports the end, and in both cases miner_stop_finished follows.
    miners_.stop_then([this](const std::exception_ptr& error) {
        if (error)
            page_.show_error(QStringLiteral("Mining stoppen"),
                             QString::fromStdString(error_text(error)));
        else
            page_.status.set(QStringLiteral("Miner wurde beendet."));
        emit miner_stop_finished();
    });
}

}  // namespace tarvelo::gui
