// The response-header parser and the date parser on arbitrary server text.
// Beyond not crashing: a parsed header must be self-consistent, and a date
// the parser accepts must survive being printed in the preferred form and
// read again (four-digit years, as the printed form has them).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>

#include "support/HTTPHeader.h"
#include "support/HttpDate.h"

namespace {

void CheckDateRoundTrip(const std::string& line) {
    const int64_t time = ParseHttpDate(line);
    if (time == 0) return;
    const time_t value = static_cast<time_t>(time);
    tm broken{};
    if (gmtime_r(&value, &broken) == nullptr || broken.tm_year + 1900 > 9999 || broken.tm_year + 1900 < 1000) return;
    char text[64];
    if (strftime(text, sizeof text, "Date: %a, %d %b %Y %H:%M:%S GMT", &broken) == 0) return;
    if (ParseHttpDate(text) != time) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);

    CHTTPHeader header;
    const int result = header.Parse(text);
    if (result != 0 && result != -1) std::abort();
    if (result == 0) {
        (void)header.IsCacheable();
        if (header.ContentLength() < -1) std::abort();
        for (const std::string& word : header.CacheControl()) {
            if (word.empty() || word.find_first_of(" ,\r\n") != std::string::npos) std::abort();
        }
    }
    header.Clear();
    if (header.StatusCode() != 0 || header.MaxAge() != 0 || !header.CacheControl().empty()) std::abort();

    CheckDateRoundTrip(text);
    CheckDateRoundTrip("Date: " + text);
    return 0;
}
