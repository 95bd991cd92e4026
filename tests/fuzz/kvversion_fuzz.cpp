// Firmware version texts come from the appliances. Any text parses to four
// fields without undefined behaviour (UBSan watches the conversion), prints
// to a text that parses back to the same version, and compares consistently.
//
// First byte: which delimiter set (the one the appliance item uses, ".", or
// the bytes after the first NUL of the input).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/ApplianceConfigItem.h"
#include "support/KVVersion.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 4096) return 0;
    const int mode = data[0] % 3;
    const std::string input(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::string text = input.substr(0, input.find('\0'));
    const std::string delimiters =
        mode == 0 ? ".-" : mode == 1 ? "." : (input.find('\0') == std::string::npos ? "" : input.substr(input.find('\0') + 1));

    CKVVersion version(9, 9, 9, 9);
    version.Parse(text.c_str(), delimiters.c_str());
    CKVVersion again(1, 1, 1, 1);
    again.Parse(version.ToString().CStr(), ".");
    Check(again.Compare(version) == 0 && version.Compare(again) == 0);

    const CKVVersion reference(6, 1, 0, 0);
    Check(version.Compare(reference) == -reference.Compare(version));

    // The appliance item's reading of a whole firmware text.
    CApplianceConfigItem appliance;
    appliance.ParseFirmwareVersion(input);
    (void)appliance.IsFirmwareAtLeast(reference);
    return 0;
}
