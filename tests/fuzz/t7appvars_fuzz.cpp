// T-Series variables of the application and URL-category families on
// arbitrary bytes: every object an import accepts must print to a text that
// reads back, after which print and read are a fixed point; a URL-category
// condition's export must import back to the same categories.

#include "transobj7/VfwVarMap.h"
#include "transobj7/ruleobj7.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

#define Check(condition) \
    ((condition) ? static_cast<void>(0) : (std::fprintf(stderr, "check failed: %s\n", #condition), std::abort()))

CBasicString Printed(const CT7Obj& object) {
    CBasicString text;
    object.PrintTo(text, 0, 1);
    return text;
}

// The text format trims blanks at both ends of a value, so an imported
// comment may lose them on the first read; from there on the text is fixed.
std::unique_ptr<CT7Obj> ReadBack(const CBasicString& printed, CT7RuleSet* owner) {
    Check(T7ValueIsBalanced(printed.CStr()));
    int pos = 0;
    CT7Obj* raw = nullptr;
    const CStatus status = T7ReadObject(printed, pos, raw, owner);
    std::unique_ptr<CT7Obj> copy(raw);
    if (!status.IsOk()) std::fprintf(stderr, "refused: %s\n%s\n", status.Text().CStr(), printed.CStr());
    Check(status.IsOk() && raw != nullptr);
    return copy;
}

void CheckRoundTrip(const CT7Obj& object, CT7RuleSet* owner) {
    const CBasicString printed = Printed(*ReadBack(Printed(object), owner));
    const CBasicString again = Printed(*ReadBack(printed, owner));
    if (!(again == printed)) std::fprintf(stderr, "printed:\n%s\nread back:\n%s\n", printed.CStr(), again.CStr());
    Check(again == printed);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    T7RegisterTypes();
    if (size > 1 << 16) return 0;
    mp2map vars;
    if (!T7ParseVars(reinterpret_cast<const char*>(data), size, vars).IsOk()) return 0;

    for (int n = 0; n < 2; ++n) {
        CT7RuleSet owner;
        CT7AppSet set(&owner);
        if (set.ConvertFromVfwApp(vars, n).IsOk()) CheckRoundTrip(set, &owner);
        CT7AppFilter filter(&owner);
        Check(filter.ConvertFromVfwApp(vars, n).IsOk());
        CheckRoundTrip(filter, &owner);
        CT7CustomApp app(&owner);
        if (app.ConvertFromVfwApp(vars, n).IsOk()) CheckRoundTrip(app, &owner);

        CT7UrlCatCond cond(&owner);
        CT7UrlCatPolicy policy(&owner);
        for (CT7Obj* object : {static_cast<CT7Obj*>(&cond), static_cast<CT7Obj*>(&policy)}) {
            if (!object->ConvertFromVfw(vars, n).IsOk()) continue;
            CheckRoundTrip(*object, &owner);
            mp2map exported;
            Check(object->ConvertToVfw(exported, n).IsOk());
            mp2map imported;
            T7VfwExportToImportKeys(exported, imported);
            std::unique_ptr<CT7Obj> again(object->NewInstance(&owner));
            Check(again->ConvertFromVfw(imported, n).IsOk());
            CBasicString first;
            CBasicString second;
            object->Describe(first);
            again->Describe(second);
            // The override set and the warn time-out have no export variable.
            if (object == &cond) Check(first == second);
        }
    }
    return 0;
}
