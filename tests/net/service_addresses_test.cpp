#include "net/service_addresses.h"

#include "common/errors.h"
#include "support/error_text.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

namespace tarvelo {
namespace {

using test::ScopedEnv;
using test::TempFolder;
using Replaced = std::map<std::string, std::string>;

TEST(ServiceAddresses, BuiltInAddressesAreHttps) {
    const ServiceAddresses addresses;
    for (std::string_view key : SERVICE_KEYS) {
        SCOPED_TRACE(std::string(key));
        EXPECT_EQ(addresses.base_url(key).rfind("https://", 0), 0u);
    }
    EXPECT_EQ(addresses.url("kraken", "/0/public/Ticker?pair=XBTEUR"),
              "https://api.kraken.com/0/public/Ticker?pair=XBTEUR");
    EXPECT_THROW(addresses.base_url("nonsense"), LookupError);
}

TEST(ServiceAddresses, FileReplacesNamedKeysAndKeepsPathPrefixes) {
    TempFolder temp;
    // A byte order mark in front is allowed.
    const auto file = temp.write("services.json",
                                 "\xEF\xBB\xBF"
                                 R"({
        "kraken": "http://127.0.0.1:8080/kraken/",
        "two_miners": "http://localhost:9/{coin}",
        "github_api": "https://github.internal.example/api/v3"
    })");
    const ServiceAddresses addresses = ServiceAddresses::from_file(file.string());
    EXPECT_EQ(addresses.url("kraken", "/0/public/Ticker?pair=XBTEUR"),
              "http://127.0.0.1:8080/kraken/0/public/Ticker?pair=XBTEUR");
    EXPECT_EQ(addresses.base_url("two_miners"), "http://localhost:9/{coin}");
    EXPECT_EQ(addresses.base_url("github_api"), "https://github.internal.example/api/v3");
    EXPECT_EQ(addresses.base_url("coingecko"), default_service_base_url("coingecko"));

    const ServiceAddresses same(Replaced{{"kraken", "http://127.0.0.1:8080/kraken/"}});
    EXPECT_EQ(same.base_url("kraken"), "http://127.0.0.1:8080/kraken/");
    EXPECT_EQ(same.base_url("blockchair"), default_service_base_url("blockchair"));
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
        const std::string message =
            test::error_of<InvalidValueError>([&] { ServiceAddresses::from_file(path.string()); });
        EXPECT_EQ(message.rfind("Die ", 0), 0u) << message;
        EXPECT_NE(message.find(c.expected), std::string::npos) << message;
        EXPECT_NE(message.find(name), std::string::npos) << message;
    }
    EXPECT_THROW(ServiceAddresses(Replaced{{"kraken", "http://api.kraken.com"}}),
                 InvalidValueError);
    EXPECT_THROW(ServiceAddresses(Replaced{{"krakken", "https://x.example"}}), InvalidValueError);
}

// The environment is read once; a bad file fails each address lookup, not the start.
TEST(ServiceAddresses, FromEnvironmentKeepsABadFilesMessageForLaterLookups) {
    TempFolder temp;
    const auto good = temp.write("good.json", R"({"kraken": "http://127.0.0.1:1/k"})");
    const auto bad = temp.write("bad.json", R"({"kraken": "http://api.kraken.com"})");
    {
        ScopedEnv env(SERVICES_ENV, "");
        EXPECT_EQ(ServiceAddresses::from_environment().base_url("kraken"),
                  default_service_base_url("kraken"));
    }
    ServiceAddresses loaded;
    {
        ScopedEnv env(SERVICES_ENV, good.c_str());
        loaded = ServiceAddresses::from_environment();
        EXPECT_EQ(loaded.url("kraken", "/x"), "http://127.0.0.1:1/k/x");
    }
    EXPECT_EQ(loaded.base_url("kraken"), "http://127.0.0.1:1/k");

    ScopedEnv env(SERVICES_ENV, bad.c_str());
    const ServiceAddresses unusable = ServiceAddresses::from_environment();
    const std::string message =
        test::error_of<InvalidValueError>([&] { unusable.base_url("coingecko"); });
    EXPECT_NE(message.find("„kraken“ in „" + bad.string() + "“ muss mit https://"),
              std::string::npos)
        << message;
}

}  // namespace
}  // namespace tarvelo
