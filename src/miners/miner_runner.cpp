#include "miners/miner_runner.h"

#include <re2/re2.h>

#include <array>
#include <atomic>
#include <charconv>
#include <condition_variable>
#include <limits>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include "common/errors.h"
#include "common/text.h"
#include "miners/file_errors.h"
#include "miners/miner_adapters.h"
#include "miners/provisioning_steps.h"
#include "platform/private_file.h"
#include "platform/process.h"
#include "platform/tcp_probe.h"
#include "platform/utf8_path.h"

namespace tarvelo {

namespace fs = std::filesystem;

namespace {

// Cuts raw output into lines. LF, CR LF and a lone CR each end a line; a CR LF split across two
// reads still ends only one line. Lines are cut on bytes first, so a UTF-8 sequence split
// across reads is decoded whole.
class LineSplitter {
  public:
    template <class Emit>
    void feed(std::string_view bytes, Emit&& emit) {
        for (const char c : bytes) {
            if (after_cr_) {
                after_cr_ = false;
                if (c == '\n') continue;
            }
            if (c == '\n' || c == '\r') {
                emit(clean(pending_));
                pending_.clear();
                after_cr_ = c == '\r';
            } else {
                pending_.push_back(c);
            }
        }
    }

    template <class Emit>
    void finish(Emit&& emit) {
        if (!pending_.empty()) emit(clean(pending_));
        pending_.clear();
    }

  private:
    static std::string clean(std::string_view raw) {
        std::u32string text = decode_utf8(raw);
        while (!text.empty() && is_unicode_space(text.back())) text.pop_back();
        return encode_utf8(text);
    }

    std::string pending_;
    bool after_cr_ = false;
};

constexpr auto kKillWait = std::chrono::seconds(2);
// What a run ended by stop() reports, as a stopped process does on every system.
constexpr int kStoppedExitCode = 1;
// A dropped runner gives its run this long to end cleanly before it is killed.
constexpr auto kDestroyGrace = std::chrono::seconds(2);

}  // namespace

struct MinerRunner::Run {
    std::shared_ptr<platform::ChildProcess> process;
    std::unique_ptr<platform::PrivateFile> settings;  // removed when the run is over
    std::shared_ptr<const std::vector<std::string>> secrets;
    std::atomic<bool> abandoned{false};
    // Set by stop(): the run reports 1 even if the program itself had already exited with
    // another code while what it started still ran.
    std::atomic<bool> stopped{false};

    std::mutex mutex;
    std::condition_variable changed;
    bool over = false;

    std::shared_ptr<platform::ChildProcess> current_process() {
        std::lock_guard lock(mutex);
        return process;
    }
    bool is_over() {
        std::lock_guard lock(mutex);
        return over;
    }
    bool wait_over(std::chrono::duration<double> timeout) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, timeout, [&] { return over; });
    }
};

// The body of the output thread. A callback that throws gets no further lines, but the output is
// still drained so the program never blocks on a full pipe, and the exit code is still reported.
void MinerRunner::pump(const std::shared_ptr<Run>& run, Generation generation,
                       const LineCallback& on_line, const ExitCallback& on_exit) {
    platform::set_current_thread_name("miner-output");
    const std::shared_ptr<platform::ChildProcess> process = run->current_process();
    const std::vector<std::string>& secrets = *run->secrets;
    bool deliver = static_cast<bool>(on_line);
    auto emit = [&](const std::string& line) {
        if (!deliver) return;
        try {
            on_line(generation, secrets.empty() ? line : redact_secrets(line, secrets));
        } catch (...) {
            deliver = false;
        }
    };
    LineSplitter splitter;
    std::array<char, 16384> buffer;
    while (const std::size_t n = process->read_output(buffer.data(), buffer.size()))
        splitter.feed(std::string_view(buffer.data(), n), emit);
    splitter.finish(emit);
    int code = -1;
    if (!run->abandoned) {
        code = process->wait();
    } else if (process->wait_for(kKillWait)) {
        code = process->exit_code().value_or(-1);
    }
    if (run->stopped) code = kStoppedExitCode;
    {
        // The last holder of the process reaps it and kills what is left of its group.
        std::lock_guard lock(run->mutex);
        run->process.reset();
    }
    run->settings.reset();
    {
        std::lock_guard lock(run->mutex);
        run->over = true;
    }
    run->changed.notify_all();
    if (on_exit) {
        try {
            on_exit(generation, code);
        } catch (...) {
        }
    }
}

MinerRunner::MinerRunner(std::filesystem::path settings_folder)
    : settings_folder_(std::move(settings_folder)) {}

MinerRunner::~MinerRunner() {
    std::lock_guard control(control_);
    try {
        stop_locked(kDestroyGrace);
    } catch (...) {
        // It survived even the kill: stop reading, so that the output thread can be joined.
        std::shared_ptr<Run> run;
        {
            std::lock_guard guard(lock_);
            run = run_;
        }
        if (run) {
            run->abandoned = true;
            if (auto process = run->current_process()) process->abandon_output();
        }
    }
    join_output();
}

MinerRunner::Generation MinerRunner::generation() const {
    std::lock_guard guard(lock_);
    return generation_;
}

bool MinerRunner::running() const {
    std::lock_guard guard(lock_);
    return run_ && !run_->is_over();
}

void MinerRunner::join_output() {
    if (output_.joinable()) output_.join();
    std::lock_guard guard(lock_);
    output_id_ = {};
}

MinerRunner::Generation MinerRunner::start(const MinerLaunch& launch, LineCallback on_line,
                                           ExitCallback on_exit) {
    {
        std::lock_guard guard(lock_);
        if (std::this_thread::get_id() == output_id_) throw Error("Ein Miner läuft bereits.");
    }
    std::lock_guard control(control_);
    if (running()) throw Error("Ein Miner läuft bereits.");
    std::vector<std::string> args = launch.arguments();
    if (args.empty()) throw InvalidValueError("Der Startbefehl des Miners ist leer.");
    join_output();  // the last run is over; its thread is at most delivering the exit code

    auto run = std::make_shared<Run>();
    run->secrets = launch.secrets();
    if (const auto slot = launch.settings_slot()) {
        if (settings_folder_.empty())
            throw Error("Für die Einstellungen des Miners ist kein privater Ordner eingerichtet.");
        try {
            platform::make_private_folder(settings_folder_);
        } catch (const std::system_error& e) {
            fail_on_file(
                "Der private Ordner „{}“ für die Miner-Einstellungen konnte nicht "
                "angelegt werden",
                settings_folder_, e.code());
        }
        // What a crashed run left behind; files of other running instances stay claimed.
        platform::remove_unclaimed_private_files(settings_folder_);
        const fs::path file = settings_folder_ / (random_hex_128() + ".json");
        try {
            run->settings = std::make_unique<platform::PrivateFile>(file, launch.settings_text());
        } catch (const std::system_error& e) {
            fail_on_file("Die Einstellungsdatei „{}“ des Miners konnte nicht geschrieben werden",
                         file, e.code());
        }
        args[*slot] = utf8_from_path(file);
    }
    run->process = platform::ChildProcess::start(args);

    Generation generation = 0;
    {
        std::lock_guard guard(lock_);
        generation = generation_ + 1;
    }
    try {
        output_ = std::thread(
            [run, generation, on_line = std::move(on_line), on_exit = std::move(on_exit)] {
                pump(run, generation, on_line, on_exit);
            });
    } catch (...) {
        // Without a reader the program would block on its full pipe: end it.
        run->process->kill();
        throw;
    }
    std::lock_guard guard(lock_);
    output_id_ = output_.get_id();
    run_ = run;
    generation_ = generation;
    return generation;
}

void MinerRunner::stop(std::chrono::duration<double> timeout) {
    {
        std::lock_guard guard(lock_);
        if (std::this_thread::get_id() == output_id_) {
            // From a callback: waiting here would wait for this very thread.
            if (run_) {
                run_->stopped = true;
                if (auto process = run_->current_process()) process->terminate();
            }
            return;
        }
    }
    std::lock_guard control(control_);
    stop_locked(timeout);
}

void MinerRunner::stop_locked(std::chrono::duration<double> timeout) {
    std::shared_ptr<Run> run;
    {
        std::lock_guard guard(lock_);
        run = run_;
    }
    if (!run || run->is_over()) {
        join_output();
        return;
    }
    run->stopped = true;
    if (auto process = run->current_process()) process->terminate();
    if (!run->wait_over(timeout)) {
        if (auto process = run->current_process()) process->kill();
        if (!run->wait_over(kKillWait))
            throw Error(
                "Der Miner-Prozess hat sich auch nach dem erzwungenen Beenden nicht beendet.");
    }
    join_output();
}

std::filesystem::path miner_settings_folder(const std::filesystem::path& data_folder) {
    return data_folder / "miner-settings";
}

bool local_daemon_reachable(const std::string& endpoint, std::chrono::duration<double> timeout) {
    Endpoint parsed;
    try {
        parsed = endpoint_host_port(endpoint);
    } catch (const InvalidValueError&) {
        return false;
    }
    // Many systems resolve localhost to ::1 first while the node listens on IPv4 only.
    if (parsed.host == "localhost") parsed.host = "127.0.0.1";
    return platform::tcp_connect_succeeds(parsed.host, parsed.port, timeout);
}

namespace {

struct HashratePattern {
    const RE2& regex;
    bool unit_group;  // group 2 holds the unit prefix; otherwise the value is in H/s
};

RE2::Options case_insensitive() {
    RE2::Options options;
    options.set_case_sensitive(false);
    return options;
}

const RE2& xmrig_speed_pattern() {
    static const RE2 re(R"(10s/60s/15m\s+([0-9.]+))", case_insensitive());
    return re;
}

const RE2& general_rate_pattern() {
    static const RE2 re(
        R"((?:benchmark finished|speed(?:\s+\S+)?[:\s]+).*?([0-9.]+)\s*([kmgt]?)h/s)",
        case_insensitive());
    return re;
}

// Digits and points only; anything but exactly one well-formed decimal number gives nothing.
std::optional<double> parse_decimal(std::string_view digits) {
    double value = 0;
    const auto* end = digits.data() + digits.size();
    const auto [ptr, ec] = std::from_chars(digits.data(), end, value, std::chars_format::fixed);
    if (ptr != end) return std::nullopt;
    if (ec == std::errc::result_out_of_range) {
        // Only a huge integer part can overflow; everything else underflows towards zero.
        const auto point = digits.find('.');
        const auto integer = digits.substr(0, point);
        return integer.find_first_not_of('0') == std::string_view::npos
                   ? 0.0
                   : std::numeric_limits<double>::infinity();
    }
    if (ec != std::errc()) return std::nullopt;
    return value;
}

double unit_multiplier(std::string_view prefix) {
    const std::string letter = to_lower(prefix);  // also folds the Kelvin sign to "k"
    if (letter == "k") return 1e3;
    if (letter == "m") return 1e6;
    if (letter == "g") return 1e9;
    if (letter == "t") return 1e12;
    return 1.0;
}

}  // namespace

std::optional<double> extract_hashrate(const std::string& text) {
    const std::array<HashratePattern, 2> patterns{
        {{xmrig_speed_pattern(), false}, {general_rate_pattern(), true}}};
    std::optional<double> last;
    const re2::StringPiece input(text);
    for (const auto& pattern : patterns) {
        std::array<re2::StringPiece, 3> groups;
        const int group_count = pattern.unit_group ? 3 : 2;
        std::size_t pos = 0;
        while (pos <= text.size() && pattern.regex.Match(input, pos, text.size(), RE2::UNANCHORED,
                                                         groups.data(), group_count)) {
            const auto match_end =
                static_cast<std::size_t>(groups[0].data() - text.data()) + groups[0].size();
            pos = groups[0].empty() ? match_end + 1 : match_end;
            const auto value = parse_decimal(std::string_view(groups[1].data(), groups[1].size()));
            if (!value) continue;
            const double multiplier =
                pattern.unit_group
                    ? unit_multiplier(std::string_view(groups[2].data(), groups[2].size()))
                    : 1.0;
            last = *value * multiplier;
        }
    }
    return last;
}

std::filesystem::path validate_xmrig_path(const std::string& executable) {
    return validate_miner_path(executable, "xmrig");
}

std::vector<std::string> build_xmrig_command(const std::string& executable,
                                             const std::string& endpoint, const std::string& wallet,
                                             const std::string& worker, int threads,
                                             const std::vector<CoinCatalogEntry>& catalog) {
    MinerCommandRequest request;
    request.coin_key = "xmr";
    request.executable = executable;
    request.endpoint = endpoint;
    request.wallet = wallet;
    request.worker = worker;
    request.threads = threads;
    return build_miner_command(request, catalog);
}

}  // namespace tarvelo
