#include "gui/support/log_file.h"

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>

#include <memory>
#include <mutex>

namespace tarvelo::gui {

namespace {

// spdlog's own level names are lower case and say "warning" as "warning" but "err" for errors.
class LevelName : public spdlog::custom_flag_formatter {
  public:
    void format(const spdlog::details::log_msg& msg, const std::tm&,
                spdlog::memory_buf_t& dest) override {
        std::string_view name = "INFO";
        if (msg.level == spdlog::level::warn)
            name = "WARNING";
        else if (msg.level >= spdlog::level::err)
            name = "ERROR";
        else if (msg.level < spdlog::level::info)
            name = "DEBUG";
        dest.append(name.data(), name.data() + name.size());
    }
    std::unique_ptr<custom_flag_formatter> clone() const override {
        return std::make_unique<LevelName>();
    }
};

std::mutex log_mutex;
std::shared_ptr<spdlog::logger> current;

std::shared_ptr<spdlog::logger> logger() {
    std::lock_guard lock(log_mutex);
    return current;
}

}  // namespace

void configure_log_file(const std::filesystem::path& path) {
    auto sink = std::make_shared<spdlog::sinks::basic_file_sink_mt>(path.string(), false);
    auto formatter = std::make_unique<spdlog::pattern_formatter>(spdlog::pattern_time_type::local,
                                                                 spdlog::details::os::default_eol);
    formatter->add_flag<LevelName>('*').set_pattern("%Y-%m-%d %H:%M:%S,%e | %* | %v");
    sink->set_formatter(std::move(formatter));
    auto log = std::make_shared<spdlog::logger>("tarvelo", std::move(sink));
    log->set_level(spdlog::level::info);
    log->flush_on(spdlog::level::info);
    std::lock_guard lock(log_mutex);
    current = std::move(log);
}

void log_info(std::string_view message) {
    if (auto log = logger()) log->info(message);
}

void log_warning(std::string_view message) {
    if (auto log = logger()) log->warn(message);
}

void log_error_with_trace(std::string_view message, std::string_view trace) {
    auto log = logger();
    if (!log) return;
    // The trace lines follow the record with the file's own line ends.
    std::string text(message);
    std::size_t start = 0;
    while (start <= trace.size() && !trace.empty()) {
        const std::size_t end = trace.find('\n', start);
        text += spdlog::details::os::default_eol;
        text += trace.substr(start, end == std::string_view::npos ? end : end - start);
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    log->error(text);
}

}  // namespace tarvelo::gui
