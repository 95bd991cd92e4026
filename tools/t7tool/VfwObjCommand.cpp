// t7tool vfw-obj FAMILY VARS N   converts object N of one family from a
//                                variable file and prints it in the text format
// t7tool vfw-obj-export FILE     writes the variables of the URL-category
//                                objects of a rule-set text (a rule set, or
//                                bare conditions and policies) as a variable file
//
// Exit 0 on success, 1 on a usage error, 2 when the input is refused ("code
// <n>: <messages>" on standard output).

#include "ToolCommon.h"
#include "transobj7/VfwVarMap.h"
#include "transobj7/ruleobj7.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

int VfwUsage() {
    std::fputs("usage: t7tool vfw-obj FAMILY VARS N\n       t7tool vfw-obj-export FILE\n", stderr);
    return 1;
}

// Names the new object from its family's name variable (and, where the family
// has one, its description variable), as the rule-set import does.
CStatus NameFrom(CT7Obj& object, const mp2map& vars, const char* nameVariable, const char* descriptionVariable,
                 int index) {
    CBasicString name;
    bool present = false;
    CStatus status = T7VfwGetText(vars, nameVariable, index, name, present);
    if (!status.IsOk()) return status;
    if (!present) return CStatus(2, "variable %s not found", T7VfwImportKey(nameVariable, index).CStr());
    if (CT7CustomApp* app = object.AsCustomApp())
        status = app->SetAppName(name.CStr());
    else
        status = object.Rename(name.CStr());
    if (!status.IsOk() || descriptionVariable == nullptr) return status;
    CBasicString description;
    status = T7VfwGetText(vars, descriptionVariable, index, description, present);
    if (status.IsOk() && present) status = object.SetComment(description.CStr());
    return status;
}

// One row per family; another family adds its row here.
struct Family {
    const char* name;
    const char* nameVariable;
    const char* descriptionVariable;  // read here; null when the conversion reads it
    CT7Obj* (*make)(CT7RuleSet* owner);
    CStatus (*convert)(CT7Obj& object, const mp2map& vars, int index);
};

const Family kFamilies[] = {
    {"appset", "appid_application_object_name", nullptr, [](CT7RuleSet* o) -> CT7Obj* { return new CT7AppSet(o); },
     [](CT7Obj& x, const mp2map& v, int n) { return x.AsAppSet()->ConvertFromVfwApp(v, n); }},
    {"appfilter", "appid_dynamic_application_name", "appid_dynamic_application_description",
     [](CT7RuleSet* o) -> CT7Obj* { return new CT7AppFilter(o); },
     [](CT7Obj& x, const mp2map& v, int n) { return x.AsAppFilter()->ConvertFromVfwApp(v, n); }},
    {"customapp", "appid_custom_application_name", "appid_custom_application_description",
     [](CT7RuleSet* o) -> CT7Obj* { return new CT7CustomApp(o); },
     [](CT7Obj& x, const mp2map& v, int n) { return x.AsCustomApp()->ConvertFromVfwApp(v, n); }},
    {"urlcond", "fw_urlcatcond_obj_name", nullptr, [](CT7RuleSet* o) -> CT7Obj* { return new CT7UrlCatCond(o); },
     [](CT7Obj& x, const mp2map& v, int n) { return x.ConvertFromVfw(v, n); }},
    {"urlpolicy", "urlcat_policy_name", nullptr, [](CT7RuleSet* o) -> CT7Obj* { return new CT7UrlCatPolicy(o); },
     [](CT7Obj& x, const mp2map& v, int n) { return x.ConvertFromVfw(v, n); }},
};

int ConvertOne(const char* familyName, const char* path, const char* indexText) {
    const Family* family = nullptr;
    for (const Family& f : kFamilies)
        if (std::string(f.name) == familyName) family = &f;
    if (family == nullptr) {
        std::string names;
        for (const Family& f : kFamilies) names += std::string(names.empty() ? "" : ", ") + f.name;
        return T7ToolRefused(CStatus(2, "unknown family '%s' (families: %s)", familyName, names.c_str()));
    }
    char* end = nullptr;
    const long index = std::strtol(indexText, &end, 10);
    if (end == indexText || *end != '\0' || index < 0 || index > 9999) return VfwUsage();

    mp2map vars;
    CStatus status = T7LoadVars(path, vars);
    if (!status.IsOk()) return T7ToolRefused(status);
    CT7RuleSet owner;
    std::unique_ptr<CT7Obj> object(family->make(&owner));
    const int n = static_cast<int>(index);
    status = NameFrom(*object, vars, family->nameVariable, family->descriptionVariable, n);
    if (status.IsOk()) status = family->convert(*object, vars, n);
    if (!status.IsOk()) return T7ToolRefused(status);
    CBasicString text;
    object->PrintTo(text, 0, 1);
    std::fwrite(text.CStr(), 1, static_cast<size_t>(text.Length()), stdout);
    return 0;
}

// Bare objects are kept in one rule set, so that the references among them
// bind and the reference counts are those of the file.
int ExportUrlCategories(const char* path) {
    std::string bytes;
    if (!T7ToolReadFile(path, bytes)) return T7ToolRefused(CStatus(2, "File %s could not be read", path));
    CBasicString text;
    text.Assign(bytes.data(), 0, static_cast<int>(bytes.size()));
    CT7RuleSet bare;
    std::vector<std::unique_ptr<CT7Obj>> kept;  // whole rule sets and references
    std::vector<CT7ObjectSet*> sets;
    int pos = 0;
    const char* s = text.CStr();
    for (;;) {
        while (pos < text.Length() && (s[pos] == ' ' || (s[pos] >= '\t' && s[pos] <= '\r'))) ++pos;
        if (pos >= text.Length()) break;
        CT7Obj* read = nullptr;
        CStatus status = T7ReadObject(text, pos, read, &bare);
        if (!status.IsOk()) return T7ToolRefused(status);
        if (read->GetType() == T7UrlCatCond && bare.AddUrlCatCond(read->AsUrlCatCond(), 1 << 30, 1) == read) continue;
        if (read->GetType() == T7UrlCatPolicy && bare.AddUrlCatPolicy(read->AsUrlCatPolicy(), 1 << 30, 1) == read)
            continue;
        if (read->GetType() == T7UrlCatCond || read->GetType() == T7UrlCatPolicy) {
            CStatus twice(2, "%s '%s' occurs twice", read->GetTypeName(), read->GetName());
            delete read;
            return T7ToolRefused(twice);
        }
        kept.emplace_back(read);
        if (CT7ObjectSet* set = read->AsObjectSet()) {
            set->Resolve();
            sets.push_back(set);
        }
    }
    for (const auto& object : kept) {
        if (CT7UrlCatCondRef* ref = object->AsUrlCatCondRef()) (void)ref->Resolve();
        if (CT7UrlCatPolicyRef* ref = object->AsUrlCatPolicyRef()) (void)ref->Resolve();
    }
    sets.insert(sets.begin(), &bare);

    mp2map vars;
    int conditions = 0;
    int policies = 0;
    CStatus status(0);
    for (CT7ObjectSet* set : sets) {
        for (int i = 0; i < set->m_urlCatCond.Count() && status.IsOk(); ++i)
            status = set->m_urlCatCond.At(i)->ConvertToVfw(vars, conditions++);
        for (int i = 0; i < set->m_urlCatPolicy.Count() && status.IsOk(); ++i)
            status = set->m_urlCatPolicy.At(i)->ConvertToVfw(vars, policies++);
    }
    for (const auto& object : kept) object->ReleaseRefs();
    if (!status.IsOk()) return T7ToolRefused(status);
    const CBasicString dump = T7DumpVars(vars);
    std::fwrite(dump.CStr(), 1, static_cast<size_t>(dump.Length()), stdout);
    return 0;
}

}  // namespace

int T7ToolVfwObj(int argc, char** argv) {
    const std::string command = argv[1];
    if (command == "vfw-obj" && argc == 5) return ConvertOne(argv[2], argv[3], argv[4]);
    if (command == "vfw-obj-export" && argc == 3) return ExportUrlCategories(argv[2]);
    return VfwUsage();
}
