#include "gui/pages/provisioning_row.h"

#include "common/app_paths.h"
#include "common/numbers.h"
#include "core/coin_catalog.h"
#include "core/coin_profiles.h"
#include "gui/support/qt_text.h"
#include "gui/widgets/controls.h"
#include "miners/miner_adapters.h"
#include "miners/miner_provisioning.h"
#include "miners/miner_setup.h"
#include "platform/process.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include <algorithm>
#include <optional>

namespace tarvelo::gui {

namespace {

// The German text of each provisioning step and the bar's percentage (none: not countable);
// nothing for steps a person need not see. Used on the installing thread.
class ProvisioningTexts {
  public:
    struct Step {
        std::string text;
        std::optional<int> percent;
    };

    ProvisioningTexts(std::string name, std::string tag)
        : name_(std::move(name)), tag_(std::move(tag)) {}

    std::optional<Step> step(const Progress& progress) {
        switch (progress.phase) {
            case ProgressPhase::Connecting:
                return Step{downloading(), 0};
            case ProgressPhase::Downloading:
                downloaded_ = true;
                if (!progress.total || *progress.total == 0) return Step{downloading(), {}};
                {
                    const int percent = percent_of(progress);
                    return Step{"Download: " + std::to_string(percent) + " %", percent};
                }
            case ProgressPhase::Verifying:
                // After a download this is the checksum check; the download line stays.
                if (downloaded_) return std::nullopt;
                return Step{"Vorhandenes Download-Paket wird geprüft …", countable(progress)};
            case ProgressPhase::Extracting:
                return Step{"Paket wird sicher entpackt …", countable(progress)};
            case ProgressPhase::Installing:
            case ProgressPhase::Measuring:
                return std::nullopt;
        }
        return std::nullopt;
    }

  private:
    std::string downloading() const { return name_ + " " + tag_ + " wird heruntergeladen …"; }
    static int percent_of(const Progress& progress) {
        const long double share = static_cast<long double>(progress.done) * 100.0L /
                                  static_cast<long double>(*progress.total);
        return static_cast<int>(std::min<long double>(100.0L, share));
    }
    static std::optional<int> countable(const Progress& progress) {
        if (!progress.total || *progress.total == 0) return std::nullopt;
        return percent_of(progress);
    }

    std::string name_;
    std::string tag_;
    bool downloaded_ = false;
};

}  // namespace

ProvisioningRow::ProvisioningRow(PageContext page, MinerHost& miners, QWidget* parent)
    : QWidget(parent), page_(page), miners_(miners) {
    setObjectName(QStringLiteral("provisioning_row"));
    auto* progress_row = new QHBoxLayout(this);
    progress_row->setContentsMargins(12, 0, 0, 0);
    auto* progress_text = new QLabel(this);
    progress_text->setObjectName(QStringLiteral("provisioning_text"));
    bind(text_, *progress_text);
    progress_row->addWidget(progress_text);
    bar_ = new QProgressBar(this);
    bar_->setObjectName(QStringLiteral("provisioning_bar"));
    bar_->setRange(0, 100);
    bar_->setTextVisible(false);  // the text beside it says more
    bar_->setMinimumWidth(160);
    progress_row->addWidget(bar_, 1);
    progress_row->addWidget(button(
        this, QStringLiteral("Bereitstellung abbrechen"), [this] { cancel(); },
        QStringLiteral("Bricht Download und Installation ab; es bleibt nichts halb installiert.")));
    hide();
}

void ProvisioningRow::close_jobs() {
    stop_.request_stop();
    jobs_.close();
}

void ProvisioningRow::prepare() {
    const QString title = QStringLiteral("Miner bereitstellen");
    const MinerAdapter* adapter = nullptr;
    try {
        adapter =
            &adapter_for_coin(mining_profile(page_.selection.coin.text()).key, load_coin_catalog());
    } catch (const std::exception& e) {
        page_.show_error(title, QString::fromStdString(user_message(e)));
        return;
    }
    if (running_) {
        // One progress row, one cancel button: a second run would share both.
        page_.show_error(title, QStringLiteral("Eine Miner-Bereitstellung läuft bereits."));
        return;
    }
    running_ = true;
    stop_ = std::stop_source();
    page_.status.set("Aktuelles offizielles " + adapter->display_name + "-Release wird geprüft …");
    jobs_.run(
        [context = page_.context, key = adapter->key, stop = stop_.get_token()](std::stop_token) {
            platform::set_current_thread_name("miner-release-check");
            return fetch_latest_release(context, key, 20.0, stop);
        },
        [this](const ReleaseInfo& release) { confirm_download(release.adapter_key, release); },
        [this, title](const std::exception_ptr& error) {
            end({});
            if (is_cancelled(error))
                page_.status.set(QStringLiteral(
                    "Miner-Bereitstellung abgebrochen. Es wurde nichts installiert."));
            else
                page_.show_error(title, QString::fromStdString(error_text(error)));
            emit finished();
        });
}

void ProvisioningRow::confirm_download(const std::string& adapter_key, const ReleaseInfo& release) {
    const MinerAdapter& adapter = get_adapter(adapter_key);
    if (!running_) {  // a confirmation without a lookup of its own
        running_ = true;
        stop_ = std::stop_source();
    }
    std::string current_key;
    try {
        current_key =
            adapter_for_coin(profile_for_coin(page_.selection.coin.text()).key, load_coin_catalog())
                .key;
    } catch (const std::exception&) {
        // No adapter for the coin now chosen: certainly not the one looked up.
    }
    if (current_key != adapter.key) {
        end(QStringLiteral(
            "Coin wurde während der Release-Prüfung gewechselt; kein Download gestartet."));
        emit finished();
        return;
    }
    const std::string question =
        "Offizielles Repository: " + adapter.github_repo + "\nRelease: " + release.tag +
        "\nPaket: " + release.asset_name + " (" +
        format_fixed(static_cast<double>(release.asset_size) / 1048576.0, 1) +
        " MiB)\n\nDie Datei stammt von einem unabhängigen Drittanbieter und kann von "
        "Virenschutzsoftware beanstandet werden. Die App prüft Paketpfade und eine verfügbare "
        "SHA-256-Prüfsumme. Lizenz und Bedingungen des Miner-Projekts gelten.\n\n" +
        adapter.fee_note + "\n\nDer Download startet noch kein Mining. Jetzt herunterladen?";
    if (!page_.seams.ask_yes_no(&page_.window, qstring(adapter.display_name + " herunterladen?"),
                                qstring(question))) {
        end(QStringLiteral("Miner-Download abgebrochen."));
        emit finished();
        return;
    }

    const std::string name = adapter.display_name;
    page_.status.set(name + " wird bereitgestellt …");
    text_.set(page_.status.get());
    bar_->setRange(0, 100);
    bar_->setValue(0);
    show();
    auto box = jobs_.guard();
    jobs_.run(
        [this, box, context = page_.context, release, name,
         folder = miner_storage_root(page_.context.data_folder),
         stop = stop_.get_token()](std::stop_token) {
            platform::set_current_thread_name("miner-provisioning");
            ProvisioningTexts texts(name, release.tag);
            const auto report = [this, box, &texts](const Progress& progress) {
                const auto step = texts.step(progress);
                if (!step) return;
                box->post([this, step = *step] {
                    const QString text = qstring(step.text);
                    page_.status.set(text);
                    text_.set(text);
                    if (step.percent) {
                        bar_->setRange(0, 100);
                        bar_->setValue(*step.percent);
                    } else {
                        bar_->setRange(0, 0);  // busy: nothing to count
                    }
                });
            };
            return provision_miner(context, release.adapter_key, folder, report, 60.0, release,
                                   stop);
        },
        [this, name](const ProvisioningResult& result) {
            miners_.set_path(result.adapter_key, result.executable);
            emit installed(qstring("Bereitgestellt: " + name + " " + result.tag + "; " +
                                   (result.checksum_verified
                                        ? "Prüfsumme bestätigt (" + result.checksum_source + ")"
                                        : std::string("lokaler SHA-256-Wert gespeichert; keine "
                                                      "separate Upstream-Prüfsumme vorhanden")) +
                                   "."));
            end(qstring(name + " " + result.tag + " ist bereit. Mining wurde nicht gestartet."));
            emit finished();
        },
        [this](const std::exception_ptr& error) {
            if (is_cancelled(error)) {
                end(QStringLiteral(
                    "Miner-Bereitstellung abgebrochen. Es wurde nichts installiert."));
            } else {
                end({});
                page_.show_error(QStringLiteral("Miner bereitstellen"),
                                 QString::fromStdString(error_text(error)));
            }
            emit finished();
        });
}

void ProvisioningRow::cancel() {
    if (!running_) return;
    stop_.request_stop();
    page_.status.set(QStringLiteral("Miner-Bereitstellung wird abgebrochen …"));
    text_.set(page_.status.get());
}

void ProvisioningRow::end(const QString& status) {
    running_ = false;
    hide();
    bar_->setRange(0, 100);
    bar_->setValue(0);
    if (!status.isEmpty()) page_.status.set(status);
}

}  // namespace tarvelo::gui
