#include "common/errors.h"

#include "common/atomic_file.h"
#include "platform/utf8_path.h"

#include <fmt/format.h>

#include <filesystem>
#include <new>
#include <system_error>

namespace tarvelo {

namespace {

std::string reason_suffix(const std::error_code& code) {
    const std::string reason = code ? code.message() : std::string();
    return reason.empty() ? "." : fmt::format(" ({}).", reason);
}

}  // namespace

std::string user_message(const std::exception& error) {
    if (dynamic_cast<const Error*>(&error) != nullptr ||
        dynamic_cast<const FileError*>(&error) != nullptr)
        return error.what();
    if (const auto* fs_error = dynamic_cast<const std::filesystem::filesystem_error*>(&error)) {
        if (fs_error->path1().empty())
            return "Ein Zugriff auf eine Datei oder einen Ordner ist fehlgeschlagen" +
                   reason_suffix(fs_error->code());
        return fmt::format("Auf „{}“ konnte nicht zugegriffen werden",
                           utf8_from_path(fs_error->path1())) +
               reason_suffix(fs_error->code());
    }
    if (const auto* system_error = dynamic_cast<const std::system_error*>(&error))
        return "Das Betriebssystem hat den Vorgang abgelehnt" + reason_suffix(system_error->code());
    if (dynamic_cast<const std::bad_alloc*>(&error) != nullptr)
        return "Für diesen Vorgang reicht der Arbeitsspeicher nicht aus.";
    return error.what();
}

}  // namespace tarvelo
