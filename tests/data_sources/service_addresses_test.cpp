#include "data_sources/service_addresses.h"

#include "common/errors.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

namespace tarvelo {
namespace {

using test::ScopedEnv;
using test::TempFolder;

TEST(ServiceAddresses, DefaultsAreHttpsWhenNoFileIsNamed) {
    for (const char* value : {static_cast<const char*>(nullptr), ""}) {
        ScopedEnv env(SERVICES_ENV, value);
        for (std::string_view key : SERVICE_KEYS) {
            SCOPED_TRACE(std::string(key));
            EXPECT_EQ(service_base_url(key).rfind("https://", 0), 0u);
        }
        EXPECT_EQ(service_url("kraken", "/0/public/Ticker?pair=XBTEUR"),
                  "https://api.kraken.com/0/public/Ticker?pair=XBTEUR");
    }
}

TEST(ServiceAddresses, FileReplacesNamedKeysAndKeepsPathPrefixes) {
    TempFolder temp;
    const auto file = temp.write("services.json", R"({
        "kraken": "http://127.0.0.1:8080/kraken/",
        "two_miners": "http://localhost:9/{coin}",
        "github_api": "https://github.internal.example/api/v3"
    })");
    ScopedEnv env(SERVICES_ENV, file.c_str());
    EXPECT_EQ(service_url("kraken", "/0/public/Ticker?pair=XBTEUR"),
              "http://127.0.0.1:8080/kraken/0/public/Ticker?pair=XBTEUR");
    EXPECT_EQ(service_base_url("two_miners"), "http://localhost:9/{coin}");
    EXPECT_EQ(service_base_url("github_api"), "https://github.internal.example/api/v3");
    EXPECT_EQ(service_base_url("coingecko"), default_service_base_url("coingecko"));
}

TEST(ServiceAddresses, BadFilesFailWithAGermanSentence) {
    TempFolder temp;
    struct Case {
        const char* content;  // nullptr: the file does not exist
        const char* expected;
    };
    const Case cases[] = {
        {nullptr, "konnte nicht gelesen werden."},
        {"{\"kraken\": ", "enthält kein gültiges JSON."},
        {"[\"https://x.example\"]", "muss ein JSON-Objekt mit Dienstadressen enthalten."},
        {"{\"krakken\": \"https://x.example\"}", "enthält den unbekannten Dienst „krakken“."},
        {"{\"kraken\": 5}", "muss ein Text sein."},
        {"{\"kraken\": \"http://api.kraken.com\"}", "http:// nur für den eigenen Rechner)."},
        {"{\"two_miners\": \"https://rvn.2miners.com\"}", "Platzhalter {coin} enthalten."},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        const auto name = "services" + std::to_string(n++) + ".json";
        const auto path = c.content != nullptr ? temp.write(name, c.content) : temp.path() / name;
        ScopedEnv env(SERVICES_ENV, path.c_str());
        try {
            service_base_url("kraken");
            FAIL() << "no error";
        } catch (const InvalidValueError& e) {
            const std::string message = e.what();
            EXPECT_EQ(message.rfind("Die ", 0), 0u) << message;
            EXPECT_NE(message.find(c.expected), std::string::npos) << message;
        }
    }
}

TEST(ServiceAddresses, UnknownKeyInCodeIsALookupError) {
    EXPECT_THROW(default_service_base_url("nonsense"), LookupError);
}

}  // namespace
}  // namespace tarvelo
