// t7tool srvmatch FILE SET PROTO SRCPORT DSTPORT [NAME]
//
// Reads the objects of FILE (a rule set, or service sets and filters one after
// another), binds their references and asks the service set SET whether it
// covers a connection of protocol PROTO from SRCPORT to DSTPORT with the
// service name NAME. Prints "1" or "0". Exit 1 on a usage error, 2 when the
// file is refused or holds no service set of that name (the status printed as
// "code <n>: <messages>").

#include "ToolCommon.h"
#include "transobj7/ruleobj7.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

// A whole decimal number within int, else false.
bool ParseNumber(const char* text, int& out) {
    if (text == nullptr || *text == '\0') return false;
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (errno != 0 || *end != '\0' || value < INT_MIN || value > INT_MAX) return false;
    out = static_cast<int>(value);
    return true;
}

// The objects of the file in `holder`: a rule set read from the file takes
// its place; service sets, filters and filter groups are added to it.
CStatus Load(const CBasicString& text, std::unique_ptr<CT7RuleSet>& holder) {
    int pos = 0;
    for (;;) {
        const char* s = text.CStr();
        while (pos < text.Length() && (s[pos] == ' ' || (s[pos] >= '\t' && s[pos] <= '\r'))) ++pos;
        if (pos >= text.Length()) return CStatus(0);
        CT7Obj* raw = nullptr;
        CStatus status = T7ReadObject(text, pos, raw, holder.get());
        if (!status.IsOk()) return status;
        std::unique_ptr<CT7Obj> object(raw);
        if (CT7RuleSet* set = object->AsRuleSet()) {
            object.release();
            holder.reset(set);
        } else if (CT7ServiceSet* service = object->AsServiceSet()) {
            if (holder->AddService(service, 1 << 30, 1) == service) object.release();
        } else if (CT7Filter* filter = object->AsFilter()) {
            if (holder->AddFilter(filter, 1 << 30, 1) == filter) object.release();
        } else if (CT7FilterGroup* group = object->AsFilterGroup()) {
            if (holder->AddFilterGroup(group, 1 << 30, 1) == group) object.release();
        }
    }
}

}  // namespace

int T7ToolSrvMatch(int argc, char** argv) {
    // argv[0] and argv[1] are the program and the command.
    argc -= 2;
    argv += 2;
    if (argc < 5 || argc > 6) {
        std::fputs("usage: t7tool srvmatch FILE SET PROTO SRCPORT DSTPORT [NAME]\n", stderr);
        return 1;
    }
    int protocol = 0, srcPort = 0, dstPort = 0;
    if (!ParseNumber(argv[2], protocol) || !ParseNumber(argv[3], srcPort) || !ParseNumber(argv[4], dstPort)) {
        std::fputs("t7tool srvmatch: PROTO, SRCPORT and DSTPORT must be decimal numbers\n", stderr);
        return 1;
    }
    std::string bytes;
    if (!T7ToolReadFile(argv[0], bytes)) return T7ToolRefused(CStatus(2, "File %s could not be read", argv[0]));
    CBasicString text;
    text.Assign(bytes.data(), 0, static_cast<int>(bytes.size()));
    auto holder = std::make_unique<CT7RuleSet>();
    const CStatus loaded = Load(text, holder);
    if (!loaded.IsOk()) return T7ToolRefused(loaded);
    holder->Resolve();
    CT7ServiceSet* set = holder->FindService(argv[1]);
    if (set == nullptr) return T7ToolRefused(CStatus(6, "service object '%s' not found", argv[1]));
    const char* name = argc == 6 ? argv[5] : nullptr;
    std::printf("%d\n", set->MatchConnection(protocol, srcPort, dstPort, name, 0, nullptr, 0));
    return 0;
}
