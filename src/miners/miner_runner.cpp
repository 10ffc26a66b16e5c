#include "miners/miner_runner.h"

#include <re2/re2.h>

#include <array>
#include <charconv>
#include <limits>
#include <string_view>
#include <thread>
#include <utility>

#include "common/errors.h"
#include "common/text.h"
#include "miners/miner_adapters.h"
#include "platform/process.h"
#include "platform/tcp_probe.h"

namespace tarvelo {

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

// Runs on the detached "miner-output" thread and owns everything it touches. A callback that
// throws gets no further lines, but the output is still drained so the child never blocks on a
// full pipe, and the exit code is still reported.
void pump_output(std::shared_ptr<platform::ChildProcess> process,
                 MinerRunner::Generation generation, MinerRunner::LineCallback on_line,
                 MinerRunner::ExitCallback on_exit) {
    platform::set_current_thread_name("miner-output");
    bool deliver = static_cast<bool>(on_line);
    auto emit = [&](const std::string& line) {
        if (!deliver) return;
        try {
            on_line(generation, line);
        } catch (...) {
            deliver = false;
        }
    };
    LineSplitter splitter;
    std::array<char, 16384> buffer;
    while (const std::size_t n = process->read_output(buffer.data(), buffer.size()))
        splitter.feed(std::string_view(buffer.data(), n), emit);
    splitter.finish(emit);
    const int code = process->wait();
    if (on_exit) {
        try {
            on_exit(generation, code);
        } catch (...) {
        }
    }
}

constexpr auto kKillWait = std::chrono::seconds(2);
// A dropped runner gives its child this long to end cleanly before it is killed.
constexpr auto kDestroyGrace = std::chrono::seconds(2);

}  // namespace

MinerRunner::MinerRunner() = default;

MinerRunner::~MinerRunner() {
    try {
        stop(kDestroyGrace);
    } catch (...) {
        // It survived even the kill; a destructor cannot report that.
    }
}

MinerRunner::Generation MinerRunner::generation() const {
    std::lock_guard guard(lock_);
    return generation_;
}

bool MinerRunner::running() const {
    std::lock_guard guard(lock_);
    return process_ && !process_->has_exited();
}

MinerRunner::Generation MinerRunner::start(const std::vector<std::string>& args,
                                           LineCallback on_line, ExitCallback on_exit) {
    std::shared_ptr<platform::ChildProcess> process;
    Generation generation = 0;
    {
        std::lock_guard guard(lock_);
        if (process_ && !process_->has_exited()) throw Error("Ein Miner läuft bereits.");
        if (args.empty()) throw InvalidValueError("Der Startbefehl des Miners ist leer.");
        process = platform::ChildProcess::start(args);
        process_ = process;
        generation = ++generation_;
    }
    try {
        std::thread(pump_output, process, generation, std::move(on_line), std::move(on_exit))
            .detach();
    } catch (...) {
        // Without a reader the child would block on its full pipe: end it.
        process->kill();
        throw;
    }
    return generation;
}

void MinerRunner::stop(std::chrono::duration<double> timeout) {
    std::shared_ptr<platform::ChildProcess> process;
    {
        std::lock_guard guard(lock_);
        process = process_;
    }
    if (!process || process->has_exited()) return;
    process->terminate();
    if (process->wait_for(timeout)) return;
    process->kill();
    if (!process->wait_for(kKillWait))
        throw Error("Der Miner-Prozess hat sich auch nach dem erzwungenen Beenden nicht beendet.");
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
