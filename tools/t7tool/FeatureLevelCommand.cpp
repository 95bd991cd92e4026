// t7tool featurelevel FILE N: the rule set brought to feature level N, printed.

#include "ToolCommon.h"

#include "transobj7/LeadingInt.h"
#include "transobj7/ruleobj7.h"

#include <cstdio>
#include <memory>

// The result goes to stdout only; nothing here writes the file back. `object` owns what was
// loaded, and `set` merely points into it.
int T7ToolFeatureLevel(int argc, char** argv) {
    if (argc != 4) return 1;
    CT7Obj* raw = nullptr;
    const CStatus status = T7ToolLoadObject(argv[2], raw);
    if (!status.IsOk()) return T7ToolRefused(status);
    std::unique_ptr<CT7Obj> object(raw);
    CT7RuleSet* set = object->AsRuleSet();
    if (set == nullptr) return T7ToolRefused(CStatus(2, "%s holds no rule set", argv[2]));
    const int level = T7LeadingInt(argv[3]);
    // The call needs the old level as well as the new one, so the field is overwritten only after
    // it.
    set->ChangeFeatureLevel(set->m_featureLevel, level);
    set->m_featureLevel = level;
    const CBasicString text = T7ToolPrinted(*set);
    std::fwrite(text.CStr(), 1, static_cast<size_t>(text.Length()), stdout);
    return 0;
}
