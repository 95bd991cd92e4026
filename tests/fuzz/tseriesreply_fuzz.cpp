// The T-Series appliance's replies as the collector reads them: the login
// page (session cookie in the header part, hidden form fields in the body),
// the login answer's redirect, Base64 texts, query values and the JSON of
// a threat-detection answer. No fault;
// a redirect that is taken is a path on the same appliance; decoding gives
// the size it promises; an escaped value carries no byte that could end
// the request line or start another parameter.
//
// Input: header text, a NUL byte, body text (without NUL: both are the input).

#include "collectors/AtdDetails.h"
#include "collectors/HTTPSConnection.h"
#include "collectors/RestApiConnection.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t split = input.find('\0');
    const std::string header = split == std::string::npos ? input : input.substr(0, split);
    const std::string body = split == std::string::npos ? input : input.substr(split + 1);

    const std::string session = CHTTPSConnection::FindSessionId(header);
    Check(session.find_first_of(";\r\n") == std::string::npos);
    const CHTTPSConnection::HiddenFields fields = CHTTPSConnection::FindHiddenFields(body);
    for (const std::string* value : {&fields.encKey, &fields.et, &fields.csrfToken}) {
        std::string encoded;
        if (EncodeQueryValue(*value, encoded)) {
            Check(encoded.find_first_of("&=#? \r\n") == std::string::npos);
        }
    }
    std::string base = "/cgi-mod/index.cgi";
    if (CHTTPSConnection::FindRedirect(body, base)) {
        Check(!base.empty() && base[0] == '/' && base.compare(0, 2, "//") != 0);
        Check(base.find_first_of(" \r\n\t\\") == std::string::npos);
    } else {
        Check(base == "/cgi-mod/index.cgi");
    }

    const std::vector<unsigned char> bytes = FromBase64(body);
    const std::string text(body.c_str());
    size_t padding = 0;
    if (text.size() >= 2 && text.compare(text.size() - 2, 2, "==") == 0) {
        padding = 2;
    } else if (!text.empty() && text.back() == '=') {
        padding = 1;
    }
    const size_t whole = text.size() * 3 / 4;
    Check(bytes.size() == (whole > padding ? whole - padding : 0));
    CMaliciousFileRecord record;
    if (ParseAtdDetails(body, session, record)) Check(record.m_strKey == session);

    // Bytes survive a round trip.
    const std::vector<unsigned char> raw(input.begin(), input.end());
    Check(FromBase64(ToBase64(raw)) == raw);
    return 0;
}
