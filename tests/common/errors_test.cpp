#include "common/errors.h"
#include "common/atomic_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <new>
#include <system_error>

namespace tarvelo {
namespace {

namespace fs = std::filesystem;

TEST(UserMessageTest, LibraryFailuresBecomeGermanSentences) {
    const auto denied = std::make_error_code(std::errc::permission_denied);
    const std::string reason = " (" + denied.message() + ").";
    struct Case {
        std::exception_ptr error;
        std::string expected;
    };
    const Case cases[] = {
        {std::make_exception_ptr(Error("Der Preis fehlt.")), "Der Preis fehlt."},
        {std::make_exception_ptr(FileError("Die Datei „a“ fehlt.", "a", denied)),
         "Die Datei „a“ fehlt."},
        {std::make_exception_ptr(fs::filesystem_error("rename", "/daten/miner", denied)),
         "Auf „/daten/miner“ konnte nicht zugegriffen werden" + reason},
        {std::make_exception_ptr(fs::filesystem_error("open", denied)),
         "Ein Zugriff auf eine Datei oder einen Ordner ist fehlgeschlagen" + reason},
        {std::make_exception_ptr(std::system_error(denied, "spawn")),
         "Das Betriebssystem hat den Vorgang abgelehnt" + reason},
        {std::make_exception_ptr(std::bad_alloc()),
         "Für diesen Vorgang reicht der Arbeitsspeicher nicht aus."},
    };
    for (const auto& c : cases) {
        try {
            std::rethrow_exception(c.error);
        } catch (const std::exception& e) {
            EXPECT_EQ(user_message(e), c.expected);
        }
    }
}

}  // namespace
}  // namespace tarvelo
