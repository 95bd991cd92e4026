#pragma once

// JSON from outside (appliance replies) parsed within bounds: a text longer
// than the size limit or nesting arrays and objects deeper than the depth
// limit is refused before any tree is built, and the parse itself never
// recurses, so no input can exhaust the stack.
//
// Thread-safety: none needed; the function keeps no state.

#include <rapidjson/document.h>

#include <cstddef>
#include <string>

struct JsonLimits {
    size_t maxBytes = 1u << 20;
    unsigned maxDepth = 64;
};

enum class JsonOutcome {
    kParsed,
    kInvalid,   // not JSON
    kTooLarge,  // refused: longer than maxBytes
    kTooDeep,   // refused: nested deeper than maxDepth
};

// Parses `text` into `document`. Anything but kParsed leaves a reason in
// `error` ("JSON reply of N bytes exceeds the limit of M bytes", "JSON reply
// nested deeper than N levels", or the parser's message with its offset).
JsonOutcome ParseBoundedJson(const std::string& text, rapidjson::Document& document, std::string& error,
                             const JsonLimits& limits = JsonLimits());
