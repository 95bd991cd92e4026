// t7tool vfw-import VARS [--old FILE]   a variable file (import keys, or the
//                                       export keys that vfw-export writes)
//                                       read as a whole rule set and printed
//                                       in the text format; read-only objects
//                                       are taken from the rule set in FILE
// t7tool vfw-export FILE                the rule set in FILE as a variable file
//
// Exit 0 on success, 1 on a usage error, 2 when the input is refused ("code
// <n>: <messages>" on standard output).

#include "ToolCommon.h"
#include "transobj7/VfwVarMap.h"
#include "transobj7/ruleobj7.h"

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

int RulesUsage() {
    std::fputs("usage: t7tool vfw-import VARS [--old FILE]\n       t7tool vfw-export FILE\n", stderr);
    return 1;
}

void Write(const CBasicString& text) { std::fwrite(text.CStr(), 1, static_cast<size_t>(text.Length()), stdout); }

CStatus LoadRuleSet(const char* path, std::unique_ptr<CT7Obj>& holder, CT7RuleSet*& set) {
    CT7Obj* object = nullptr;
    CStatus status = T7ToolLoadObject(path, object);
    holder.reset(object);
    if (!status.IsOk()) return status;
    set = object != nullptr ? object->AsRuleSet() : nullptr;
    if (set == nullptr) return CStatus(2, "File %s holds no rule set", path);
    return CStatus(0);
}

int Import(int argc, char** argv) {
    const char* varsPath = nullptr;
    const char* oldPath = nullptr;
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "--old") == 0 && i + 1 < argc)
            oldPath = argv[++i];
        else if (varsPath == nullptr && argv[i][0] != '-')
            varsPath = argv[i];
        else
            return RulesUsage();
    }
    if (varsPath == nullptr) return RulesUsage();
    std::unique_ptr<CT7Obj> oldHolder;
    CT7RuleSet* old = nullptr;
    if (oldPath != nullptr) {
        CStatus status = LoadRuleSet(oldPath, oldHolder, old);
        if (!status.IsOk()) return T7ToolRefused(status);
    }
    mp2map loaded;
    CStatus status = T7LoadVars(varsPath, loaded);
    if (!status.IsOk()) return T7ToolRefused(status);
    // A file that vfw-export wrote carries export keys: read them as the
    // import keys they stand for.
    mp2map vars;
    T7VfwExportToImportKeys(loaded, vars);
    CT7RuleSet set;
    set.m_pOldRuleSet = old;
    status = set.ConvertFromVfw(vars, 0);
    if (!status.IsOk()) return T7ToolRefused(status);
    Write(T7ToolPrinted(set));
    return 0;
}

int Export(int argc, char** argv) {
    if (argc != 3) return RulesUsage();
    std::unique_ptr<CT7Obj> holder;
    CT7RuleSet* set = nullptr;
    CStatus status = LoadRuleSet(argv[2], holder, set);
    if (!status.IsOk()) return T7ToolRefused(status);
    mp2map vars;
    status = set->ConvertToVfw(vars, 0);
    if (!status.IsOk()) return T7ToolRefused(status);
    Write(T7DumpVars(vars));
    return 0;
}

}  // namespace

int T7ToolVfwRules(int argc, char** argv) {
    if (argc < 2) return RulesUsage();
    if (std::strcmp(argv[1], "vfw-import") == 0) return Import(argc, argv);
    if (std::strcmp(argv[1], "vfw-export") == 0) return Export(argc, argv);
    return RulesUsage();
}
