// A T-Series variable file fed to the network and user set imports and to
// the whole rule-set import (rules included): the
// import either refuses with a status or builds sets whose text form reads
// back and prints the same; matching, range relations, match texts and the
// export then run over whatever was built, reference cycles included.

#include "transobj7/VfwVarMap.h"
#include "transobj7/netobj7.h"
#include "transobj7/ruleobj7.h"
#include "transobj7/userobj7.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

#define Check(condition) \
    ((condition) ? static_cast<void>(0) : (std::fprintf(stderr, "check failed: %s\n", #condition), std::abort()))

// The printed text reads back, and from then on print and read agree
// (the reader trims blanks at the ends of a value, so the first print of an
// imported comment may lose them).
CBasicString Reprinted(const CBasicString& text, CT7RuleSet* owner) {
    int pos = 0;
    CT7Obj* read = nullptr;
    const CStatus status = T7ReadObject(text, pos, read, owner);
    Check(status.IsOk());
    std::unique_ptr<CT7Obj> again(read);
    CBasicString out;
    again->PrintTo(out, 0, 1);
    return out;
}

void CheckReprints(const CT7Obj& object, CT7RuleSet* owner) {
    CBasicString once;
    object.PrintTo(once, 0, 1);
    Check(T7ValueIsBalanced(once.CStr()));
    const CBasicString twice = Reprinted(once, owner);
    const CBasicString thrice = Reprinted(twice, owner);
    if (!(thrice == twice)) std::fprintf(stderr, "%s\n----\n%s\n", twice.CStr(), thrice.CStr());
    Check(thrice == twice);
}

constexpr int kSets = 4;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    T7RegisterTypes();
    if (size > 1 << 16) return 0;
    mp2map vars;
    if (!T7ParseVars(reinterpret_cast<const char*>(data), size, vars).IsOk()) return 0;

    CT7RuleSet rules;
    for (int i = 0; i < kSets; ++i) {
        char name[8];
        std::snprintf(name, sizeof name, "n%d", i);
        auto* net = new CT7NetSet(&rules);
        Check(net->Rename(name).IsOk());
        Check(rules.AddNet(net, 1 << 30, 1) == net);
        (void)net->ConvertFromVfw(vars, i);
        std::snprintf(name, sizeof name, "u%d", i);
        auto* users = new CT7UserSet(&rules);
        Check(users->Rename(name).IsOk());
        Check(rules.AddUser(users, 1 << 30, 1) == users);
        (void)users->ConvertFromVfw(vars, i);
    }
    rules.Resolve();

    CT7UserInfo user;
    user.m_user = "alice";
    user.m_groups.Add("staff");
    const CT7UserInfo* users[] = {&user, nullptr};
    const uint8_t mac[6] = {0, 0x11, 0x22, 0x33, 0x44, 0x55};
    const uint8_t v6[16] = {0x20, 0x01, 0x0d, 0xb8};
    const uint32_t addresses[] = {0, 0x0100000a, 0x0500000a, 0xffffffff};
    for (int i = 0; i < kSets; ++i) {
        CT7NetSet* net = rules.GetNetAt(i);
        CheckReprints(*net, &rules);
        for (uint32_t address : addresses) {
            (void)net->MatchAddress4(users, "eth0", address, 3, 0, 1);
            (void)net->MatchAddress4Mac(nullptr, nullptr, address, 0, mac, 0, 0);
            (void)net->MatchAddress(0, address, 0xffffffff, nullptr);
        }
        (void)net->MatchAddress6(nullptr, nullptr, v6, 0, 0, 0);
        int indicator = 0;
        net->FlagMacEntry4(users, nullptr, addresses[1], 0, mac, &indicator);
        (void)net->Overlaps(rules.GetNetAt((i + 1) % kSets));
        (void)net->GetAddressKind();
        mp2map texts;
        net->CollectMatchTexts(texts, nullptr);
        CBasicString described;
        net->Describe(described);
        mp2map exported;
        (void)net->ConvertToVfw(exported, i);
        (void)net->ConvertToAppRuleSources(exported, i);

        CT7UserSet* userSet = rules.GetUserAt(i);
        CheckReprints(*userSet, &rules);
        (void)userSet->MatchUsers(users, 0, 1);
        (void)userSet->MatchUsers(nullptr, 0, 0);
        (void)userSet->ConvertToVfw(exported, i);
    }

    // The same variables as a whole rule set (access and application rules
    // included): refused with a status, or exported without harm; a rule set
    // that was read completely prints text that reads back.
    CT7RuleSet whole;
    whole.m_pOldRuleSet = &rules;
    if (whole.ConvertFromVfw(vars, 0).IsOk()) {
        mp2map exported;
        (void)whole.ConvertToVfw(exported, 0);
        CBasicString printed;
        whole.PrintTo(printed, 0, 1);
        Check(T7ValueIsBalanced(printed.CStr()));
    }
    return 0;
}
