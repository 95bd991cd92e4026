// t7tool roundtrip FILE [--strict] [--print]: the printed text must read
// back to itself; with --strict it must also equal the file.

#include "ToolCommon.h"

#include "transobj7/ruleobj7.h"

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// The first line where the two texts differ, 1-based, with both lines.
void ReportFirstDifference(const std::string& a, const std::string& b, const char* what) {
    size_t line = 1, start = 0, i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i]) {
        if (a[i] == '\n') {
            ++line;
            start = i + 1;
        }
        ++i;
    }
    auto lineAt = [start](const std::string& s) {
        const size_t end = s.find('\n', start);
        return start >= s.size() ? std::string("<end>") : s.substr(start, end == std::string::npos ? end : end - start);
    };
    std::fprintf(stderr, "%s differ at line %zu:\n< %s\n> %s\n", what, line, lineAt(a).c_str(), lineAt(b).c_str());
}

}  // namespace

// Prints the loaded object, reads that text into a second object and prints it again; the two
// prints must be identical. A difference returns 1, as do usage errors.
int T7ToolRoundtrip(int argc, char** argv) {
    bool strict = false, print = false;
    const char* path = nullptr;
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "--strict") == 0)
            strict = true;
        else if (std::strcmp(argv[i], "--print") == 0)
            print = true;
        else if (std::strncmp(argv[i], "--", 2) == 0)
            return std::fprintf(stderr, "unknown option %s\n", argv[i]), 1;
        else if (path == nullptr)
            path = argv[i];
        else
            return 1;
    }
    if (path == nullptr) return 1;
    CT7Obj* raw = nullptr;
    std::string input;
    CStatus status = T7ToolLoadObject(path, raw, &input);
    if (!status.IsOk()) return T7ToolRefused(status);
    std::unique_ptr<CT7Obj> first(raw);
    const CBasicString once = T7ToolPrinted(*first);
    // Written before the text is read back, so it can be inspected even when that step fails.
    if (print) std::fwrite(once.CStr(), 1, static_cast<size_t>(once.Length()), stdout);

    int pos = 0;
    CT7Obj* again = nullptr;
    status = T7ReadObject(once, pos, again, nullptr);
    if (!status.IsOk()) {
        // Pushes out buffered --print text first, so it comes before the message on stderr.
        std::fflush(stdout);
        std::fprintf(stderr, "the printed text does not read back\n");
        return T7ToolRefused(status);
    }
    std::unique_ptr<CT7Obj> second(again);
    // A rule set is resolved before its second print; other objects are printed as read.
    if (CT7RuleSet* set = second->AsRuleSet()) set->Resolve();
    const CBasicString twice = T7ToolPrinted(*second);
    const std::string a(once.CStr(), static_cast<size_t>(once.Length()));
    const std::string b(twice.CStr(), static_cast<size_t>(twice.Length()));
    if (a != b) {
        ReportFirstDifference(a, b, "first and second print");
        return 1;
    }
    // Reached only once both prints agree, so a failure here means the file is laid out
    // differently from the stable printed form.
    if (strict && a != input) {
        ReportFirstDifference(input, a, "input and print");
        return 1;
    }
    return 0;
}

// Loading and resolving references must both succeed before OK is printed; a failure in either is
// reported through T7ToolRefused.
int T7ToolCheck(int argc, char** argv) {
    if (argc != 3) return 1;
    CT7Obj* raw = nullptr;
    CStatus status = T7ToolLoadObject(argv[2], raw);
    if (!status.IsOk()) return T7ToolRefused(status);
    std::unique_ptr<CT7Obj> object(raw);
    status = object->ResolveRefs();
    if (!status.IsOk()) return T7ToolRefused(status);
    std::printf("OK\n");
    return 0;
}
