/*
 * Checks the outcome and the exact error text of ParseBoundedJson, first under small limits where
 * both edges are easy to hit, then under the default ones.
 */
#include "support/BoundedJson.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The object counts as a level too, so Nested(7) is 8 deep and Nested(8) is 9.
std::string Nested(size_t levels) {
    return "{\"list\":" + std::string(levels, '[') + std::string(levels, ']') + "}";
}

TEST(BoundedJson, SizeAndDepthAreRefusedBeforeParsing) {
    JsonLimits limits;
    limits.maxBytes = 4096;
    limits.maxDepth = 8;
    // Size is judged before depth: the million brackets plus the 8 characters of the opening make
    // 1000008 bytes and are reported as too large, not too deep. The two quotes count as well, so
    // 4094 letters fill the 4096 bytes exactly.
    struct Case {
        const char* name;
        std::string text;
        JsonOutcome outcome;
        const char* error;
    } cases[] = {
        {"object", R"({"a":[1,{"b":2}]})", JsonOutcome::kParsed, ""},
        {"depth at the limit", Nested(7), JsonOutcome::kParsed, ""},
        {"one level too deep", Nested(8), JsonOutcome::kTooDeep, "JSON reply nested deeper than 8 levels"},
        // Far deeper than any stack holds: refused, no crash.
        {"a million levels", "{\"list\":" + std::string(1000000, '['), JsonOutcome::kTooLarge,
         "JSON reply of 1000008 bytes exceeds the limit of 4096 bytes"},
        {"size at the limit", "\"" + std::string(4094, 'x') + "\"", JsonOutcome::kParsed, ""},
        {"one byte over", "\"" + std::string(4095, 'x') + "\"", JsonOutcome::kTooLarge,
         "JSON reply of 4097 bytes exceeds the limit of 4096 bytes"},
        {"not JSON", "maliciouslist", JsonOutcome::kInvalid, "JSON reply not readable: Invalid value. at offset 0"},
        {"trailing garbage", "{} x", JsonOutcome::kInvalid,
         "JSON reply not readable: The document root must not be followed by other values. at offset 3"},
    };
    for (const Case& c : cases) {
        rapidjson::Document document;
        std::string error;
        EXPECT_EQ(ParseBoundedJson(c.text, document, error, limits), c.outcome) << c.name;
        EXPECT_EQ(error, c.error) << c.name;
    }

    // The default limits take deep input without a crash as well.
    rapidjson::Document document;
    std::string error;
    // Nested(200000) is 400009 bytes, which the default size limit must admit for the depth to be
    // what refuses it. The second text is never closed, yet depth is reported rather than a syntax
    // error.
    EXPECT_EQ(ParseBoundedJson(Nested(200000), document, error), JsonOutcome::kTooDeep);
    EXPECT_EQ(ParseBoundedJson(std::string(200000, '['), document, error), JsonOutcome::kTooDeep);
}

}  // namespace
