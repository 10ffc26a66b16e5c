#include "common/json_text.h"

#include <gtest/gtest.h>

#include <limits>

namespace tarvelo {
namespace {

TEST(JsonTextTest, WritesNestedDocumentsWithTwoSpaceIndent) {
    nlohmann::ordered_json doc;
    doc["zeta"] = "Größe „x“";
    doc["alpha"] = 600.0;
    doc["n"] = 365;
    doc["none"] = nullptr;
    doc["flag"] = true;
    doc["list"] = nlohmann::ordered_json::array({1e-5, std::numeric_limits<double>::infinity()});
    doc["empty_list"] = nlohmann::ordered_json::array();
    doc["empty_object"] = nlohmann::ordered_json::object();
    doc["nested"] = {{"a", "tab\there \"q\" \\ \x01"}};
    EXPECT_EQ(json_text(doc),
              "{\n"
              "  \"zeta\": \"Größe „x“\",\n"
              "  \"alpha\": 600.0,\n"
              "  \"n\": 365,\n"
              "  \"none\": null,\n"
              "  \"flag\": true,\n"
              "  \"list\": [\n"
              "    1e-05,\n"
              "    Infinity\n"
              "  ],\n"
              "  \"empty_list\": [],\n"
              "  \"empty_object\": {},\n"
              "  \"nested\": {\n"
              "    \"a\": \"tab\\there \\\"q\\\" \\\\ \\u0001\"\n"
              "  }\n"
              "}");
}

TEST(JsonTextTest, EmptyTopLevelArray) {
    EXPECT_EQ(json_text(nlohmann::ordered_json::array()), "[]");
}

}  // namespace
}  // namespace tarvelo
