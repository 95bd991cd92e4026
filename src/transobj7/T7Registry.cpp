// The factory names of every class of the model.

#include "transobj7/ruleobj7.h"

#include <new>

namespace {

template <typename T>
CT7Obj* Create(CT7RuleSet* owner) {
    // The nothrow form yields a null pointer when memory runs out instead of throwing, so whoever
    // calls a creator has to check the result. The conversion to CT7Obj* also makes the compiler
    // reject a type that does not derive from it.
    return new (std::nothrow) T(owner);
}

// Pairs a type name with the function that builds it. All creators have the same signature, so one
// table can serve every class.
struct Entry {
    const char* name;
    T7Creator creator;
};

// Every type name but "ConnRef" (the factory maps "ServiceEntryICMP" itself).
constexpr Entry kEntries[] = {
    {"NetRef", Create<CT7NetRef>},
    {"NetEntry", Create<CT7NetEntry>},
    {"NetSet", Create<CT7NetSet>},
    {"NetESet", Create<CT7NetESet>},
    {"ServiceRef", Create<CT7ServiceRef>},
    {"ServiceEntryTCP", Create<CT7ServiceEntryTCP>},
    {"ServiceEntryUDP", Create<CT7ServiceEntryUDP>},
    {"ServiceEntryEcho", Create<CT7ServiceEntryEcho>},
    {"ServiceEntryOther", Create<CT7ServiceEntryOther>},
    {"ServiceSet", Create<CT7ServiceSet>},
    {"Rule", Create<CT7Rule>},
    {"RuleSet", Create<CT7RuleSet>},
    {"RuleList", Create<CT7RuleList>},
    {"ConnStd", Create<CT7ConnStd>},
    {"ConnMap", Create<CT7ConnMap>},
    {"ActionBlock", Create<CT7ActionBlock>},
    {"ActionPass", Create<CT7ActionPass>},
    {"ActionRedirect", Create<CT7ActionRedirect>},
    {"ActionLocalRedirect", Create<CT7ActionLocalRedirect>},
    {"ActionMap", Create<CT7ActionMap>},
    {"ActionExecute", Create<CT7ActionExecute>},
    {"ActionCascade", Create<CT7ActionCascade>},
    {"ActionCascadeBack", Create<CT7ActionCascadeBack>},
    {"ActionGroup", Create<CT7ActionGroup>},
    {"PARP", Create<CT7PARP>},
    {"PARPRef", Create<CT7PARPRef>},
    {"TestObj", Create<CT7TestObj>},
    {"DevGroup", Create<CT7DevGroup>},
    {"DevGroupRef", Create<CT7DevGroupRef>},
    {"ExtDef", Create<CT7ExtDef>},
    {"FilterEntry", Create<CT7FilterEntry>},
    {"Filter", Create<CT7Filter>},
    {"FilterGroup", Create<CT7FilterGroup>},
    {"FilterRef", Create<CT7FilterRef>},
    {"FilterGroupRef", Create<CT7FilterGroupRef>},
    {"UserRef", Create<CT7UserRef>},
    {"UserEntry", Create<CT7UserEntry>},
    {"UserSet", Create<CT7UserSet>},
    {"ObjectSet", Create<CT7ObjectSet>},
    {"ICMPParam", Create<CT7ICMPParam>},
    {"ICMPParamRef", Create<CT7ICMPParamRef>},
    {"TimeParam", Create<CT7TimeParam>},
    {"TimeParamRef", Create<CT7TimeParamRef>},
    {"AppList", Create<CT7AppList>},
    {"AppFilter", Create<CT7AppFilter>},
    {"AppSet", Create<CT7AppSet>},
    {"AppRef", Create<CT7AppRef>},
    {"CustomApp", Create<CT7CustomApp>},
    {"ContentSet", Create<CT7ContentSet>},
    {"ContentRef", Create<CT7ContentRef>},
    {"ProtoSet", Create<CT7ProtoSet>},
    {"ProtoRef", Create<CT7ProtoRef>},
    {"CustomAppRef", Create<CT7CustomAppRef>},
    {"UrlCatPolicy", Create<CT7UrlCatPolicy>},
    {"UrlCatPolicyRef", Create<CT7UrlCatPolicyRef>},
    {"UrlCatCond", Create<CT7UrlCatCond>},
    {"UrlCatCondRef", Create<CT7UrlCatCondRef>},
    {"ConnApp", Create<CT7ConnApp>},
    {"ConnAppEntry", Create<CT7ConnAppEntry>},
    {"ContentPolicyEntry", Create<CT7ContentPolicyEntry>},
    {"ContentPolicy", Create<CT7ContentPolicy>},
    {"ContentPolicyRef", Create<CT7ContentPolicyRef>},
    {"AgentPolicy", Create<CT7AgentPolicy>},
    {"AgentPolicyRef", Create<CT7AgentPolicyRef>},
};
// Stops the build when a row is added or removed without adjusting the number. It checks the count
// only: a name paired with the wrong class, or a name listed twice, still compiles.
static_assert(sizeof kEntries / sizeof kEntries[0] == 64, "every type name but ConnRef");

}  // namespace

// Hands each table row to the factory, which can then build objects from a type name. It therefore
// has to run before any text with these names is read. The result of each registration is ignored,
// so one refused entry does not keep the later ones out.
void T7RegisterModelTypes() {
    for (const Entry& entry : kEntries) (void)T7RegisterCreator(entry.name, entry.creator);
    // Passes the function itself, not a result, so the question of whether usage is written is
    // answered whenever the query is called and not fixed at registration.
    T7SetWriteUsageQuery(T7RuleSetWritesUsage);
}
