// The command line: arguments split at NUL bytes. The document id stays -1
// or a non-negative id, and a "docid:" text is taken exactly when it is
// digits that fit 32 bits.

#include "core/CustomCommandLineInfo.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> args{"VeltraneTabulon"};
    std::string::size_type start = 0;
    // The bound includes input.size(), so empty input still gives one empty argument, and "a"
    // followed by a NUL gives "a" and then an empty one.
    while (start <= input.size()) {
        const std::string::size_type end = input.find('\0', start);
        args.push_back(input.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    // argv borrows its pointers from args, which must not change from here on.
    std::vector<const char*> argv;
    for (const std::string& arg : args) argv.push_back(arg.c_str());

    CCustomCommandLineInfo info;
    ParseCommandLine(static_cast<int>(argv.size()), argv.data(), info);
    if (info.m_docId < -1) std::abort();
    if (info.m_docId != -1 && !info.m_bDocFilter) std::abort();

    for (const std::string& arg : args) {
        int32_t id = -7;
        const bool taken = ParseDocumentId(arg, id);
        // Empty text counts as digits here, so it must be taken as id 0.
        const bool digits = arg.find_first_not_of("0123456789") == std::string::npos;
        // Leading zeros don't count towards the range: "007" leaves "7", while "000" leaves
        // nothing because std::min turns npos into the length.
        const std::string significant = arg.substr(std::min(arg.find_first_not_of('0'), arg.size()));
        // At ten digits each, text order equals number order, so "2147483648" must be refused.
        const bool fits =
            digits && (significant.size() < 10 || (significant.size() == 10 && significant <= "2147483647"));
        if (taken != fits) std::abort();
        if (taken && std::to_string(id) != (significant.empty() ? "0" : significant)) std::abort();
    }
    return 0;
}
