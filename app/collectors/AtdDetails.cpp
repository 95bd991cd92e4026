/*
 * Parses the reply under size and depth limits, checks its outer shape and copies the first listed
 * file into a record. The helpers turn missing or wrongly typed members into 0 or empty text, so
 * just the outer shape can make the parse fail.
 */
#include "collectors/AtdDetails.h"

#include "collectors/RestApiConnection.h"

#include "support/BoundedJson.h"

namespace {

// IsInt holds only for numbers that fit 32 bits, so 3000000000 gives 0, as does the quoted "5".
int32_t IntMember(const rapidjson::Value& object, const char* name) {
    const auto member = object.FindMember(name);
    return member != object.MemberEnd() && member->value.IsInt() ? member->value.GetInt() : 0;
}

std::string TextMember(const rapidjson::Value& object, const char* name) {
    const auto member = object.FindMember(name);
    if (member == object.MemberEnd() || !member->value.IsString()) return {};
    // The explicit length keeps text that contains a zero character whole.
    return std::string(member->value.GetString(), member->value.GetStringLength());
}

std::string DecodedMember(const rapidjson::Value& object, const char* name) {
    const std::vector<unsigned char> bytes = FromBase64(TextMember(object, name));
    return std::string(bytes.begin(), bytes.end());
}

}  // namespace

JsonLimits AtdDetailsLimits() {
    // One file's details are a few hundred bytes nested three levels deep.
    JsonLimits limits;
    // This is 1048576 bytes, ample room for a normal reply while still bounding memory.
    limits.maxBytes = 1u << 20;
    limits.maxDepth = 32;
    return limits;
}

bool ParseAtdDetails(const std::string& reply, const std::string& key, CMaliciousFileRecord& record,
                     std::string* refused) {
    rapidjson::Document document;
    std::string error;
    const JsonOutcome outcome = ParseBoundedJson(reply, document, error, AtdDetailsLimits());
    // Only these two outcomes hand over a reason; malformed JSON returns false with refused
    // untouched.
    if (outcome == JsonOutcome::kTooLarge || outcome == JsonOutcome::kTooDeep) {
        if (refused != nullptr) *refused = error;
        return false;
    }
    if (outcome != JsonOutcome::kParsed || !document.IsObject()) return false;
    const auto list = document.FindMember("maliciouslist");
    if (list == document.MemberEnd() || !list->value.IsArray() || list->value.Empty() ||
        !list->value[0].IsObject()) {
        return false;
    }
    const rapidjson::Value& file = list->value[0];
    // Reset only after the checks have passed, so a rejected reply leaves the caller's record as
    // it was.
    record = CMaliciousFileRecord();
    record.m_strKey = key;
    record.m_nBlockedCount = IntMember(file, "blockedOccurenceCount");
    record.m_nDeliveredCount = IntMember(file, "deliveredOccurrenceCount");
    record.m_strFileName = DecodedMember(file, "filename");
    record.m_strFileType = TextMember(file, "filetype");
    record.m_strOrigin = TextMember(file, "origin");
    record.m_strOriginalUrl = DecodedMember(file, "originalUrl");
    record.m_nFilePolicy = IntMember(file, "filePolicy");
    record.m_nSeverity = IntMember(file, "severity");
    const auto start = file.FindMember("starttime");
    // Read as 64 bits and stored as decimal text; a start time sent as a string leaves the field
    // empty.
    if (start != file.MemberEnd() && start->value.IsInt64()) record.m_strStartTime = std::to_string(start->value.GetInt64());
    record.m_strFirstOccurrence = DecodedMember(file, "firstOcurrence");
    return true;
}
