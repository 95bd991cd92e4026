// The short R-Series replies that become values: file stamps, the icon
// serial, the feature level and the identity's name line. Any text is read
// without undefined behaviour (UBSan watches the arithmetic); a number that
// is accepted prints back to the digits it came from.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "collectors/RSeriesReplies.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);

    uint64_t stamp = 0;
    if (ParseFileStamp(text, stamp)) {
        Check(text.find(std::to_string(stamp)) != std::string::npos);
    }
    uint32_t serial = 0;
    if (ParseIconSerial(text, serial)) {
        Check(text.find(std::to_string(serial)) != std::string::npos);
    }
    int level = -1;
    if (ParseFeatureLevel(text, level)) {
        Check(level >= 0 && !text.empty() && text[0] == '+');
    } else {
        Check(level == -1);
    }
    const std::string name = ParseNameLine(text);
    Check(name.size() <= text.size());
    return 0;
}
