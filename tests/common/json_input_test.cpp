#include "platform/json_input.h"

#include <gtest/gtest.h>

#include <string>

namespace tarvelo {
namespace {

std::string nested(int depth, const char* inner = "1") {
    return std::string(static_cast<std::size_t>(depth), '[') + inner +
           std::string(static_cast<std::size_t>(depth), ']');
}

TEST(JsonInputTest, NestingIsBoundedWhileParsing) {
    struct Case {
        std::string text;
        bool valid;
    };
    const Case cases[] = {
        {nested(JSON_MAX_DEPTH), true},
        {nested(JSON_MAX_DEPTH + 1), false},
        // Deep enough to overflow a thread's stack if a tree were built and then copied.
        {nested(200000), false},
        {"{\"a\":" + nested(JSON_MAX_DEPTH - 1) + "}", true},
        {"{\"a\":" + nested(JSON_MAX_DEPTH) + "}", false},
        {"{\"a\": [1, {\"b\": 2}]}", true},
        {"{\"a\": ", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 40));
        const auto value = parse_json_input_or_discarded<nlohmann::ordered_json>(c.text);
        EXPECT_EQ(!value.is_discarded(), c.valid);
        if (c.valid) {
            EXPECT_NO_THROW(parse_json_input(c.text));
            EXPECT_EQ(nlohmann::json::parse(c.text), parse_json_input(c.text));
        } else {
            EXPECT_THROW(parse_json_input(c.text), nlohmann::json::parse_error);
        }
    }
}

}  // namespace
}  // namespace tarvelo
