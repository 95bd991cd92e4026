/*
 * Checks the size, then reads the text twice: a first pass only counts nesting and finds syntax
 * errors, and a second builds the tree in the caller's document. A refused text therefore never
 * reaches the document, which keeps its former content.
 */
#include "support/BoundedJson.h"

#include <rapidjson/error/en.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

namespace {

// Counts open arrays and objects; stops the reader past the limit.
class DepthHandler : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, DepthHandler> {
public:
    explicit DepthHandler(unsigned limit) : m_limit(limit) {}
    bool StartObject() { return Open(); }
    bool EndObject(rapidjson::SizeType) { return Close(); }
    bool StartArray() { return Open(); }
    bool EndArray(rapidjson::SizeType) { return Close(); }
    bool TooDeep() const { return m_tooDeep; }

private:
    bool Open() {
        // Counts before comparing, so a depth equal to the limit passes: with limit 2, "[[1]]" is
        // accepted and "[[[1]]]" stops at the third bracket.
        if (++m_depth <= m_limit) return true;
        m_tooDeep = true;
        return false;
    }
    bool Close() {
        --m_depth;
        return true;
    }

    unsigned m_limit;
    unsigned m_depth = 0;
    bool m_tooDeep = false;
};

// Iterative parsing keeps the nesting state on the heap instead of the call stack. Both passes
// share the flags so that they accept the same syntax.
constexpr unsigned kFlags = rapidjson::kParseIterativeFlag;

}  // namespace

JsonOutcome ParseBoundedJson(const std::string& text, rapidjson::Document& document, std::string& error,
                             const JsonLimits& limits) {
    error.clear();
    if (text.size() > limits.maxBytes) {
        error = "JSON reply of " + std::to_string(text.size()) + " bytes exceeds the limit of " +
                std::to_string(limits.maxBytes) + " bytes";
        return JsonOutcome::kTooLarge;
    }
    DepthHandler depth(limits.maxDepth);
    rapidjson::Reader reader;
    rapidjson::MemoryStream scan(text.data(), text.size());
    const rapidjson::ParseResult checked = reader.Parse<kFlags>(scan, depth);
    // Must come before the general error test: a handler that returns false also makes the reader
    // report an error, which would otherwise pass for bad syntax.
    if (depth.TooDeep()) {
        error = "JSON reply nested deeper than " + std::to_string(limits.maxDepth) + " levels";
        return JsonOutcome::kTooDeep;
    }
    if (checked.IsError()) {
        error = std::string("JSON reply not readable: ") + rapidjson::GetParseError_En(checked.Code()) +
                " at offset " + std::to_string(checked.Offset());
        return JsonOutcome::kInvalid;
    }
    document.Parse<kFlags>(text.data(), text.size());
    if (document.HasParseError()) {
        error = std::string("JSON reply not readable: ") + rapidjson::GetParseError_En(document.GetParseError()) +
                " at offset " + std::to_string(document.GetErrorOffset());
        return JsonOutcome::kInvalid;
    }
    return JsonOutcome::kParsed;
}
