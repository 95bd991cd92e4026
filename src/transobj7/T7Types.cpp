/*
 * Translates object type ids to their text names and back, and creates objects by name. The names
 * sit in one constant table that is searched from the top; the creators sit in a separate map
 * behind a reader-writer lock and are added through T7RegisterCreator. T7RegisterTypes runs the
 * model's registration once. T7CreateObject does not trigger it, so it has to run before objects
 * are created by name.
 */
#include "transobj7/tobj7.h"

#include <cstring>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <string>

const T7TypeInfo kT7Types[] = {
    {T7NetRef, "NetRef"},
    {T7NetEntry, "NetEntry"},
    {T7NetSet, "NetSet"},
    {T7NetESet, "NetESet"},
    {T7ServiceRef, "ServiceRef"},
    {T7ServiceEntryTCP, "ServiceEntryTCP"},
    {T7ServiceEntryUDP, "ServiceEntryUDP"},
    {T7ServiceEntryEcho, "ServiceEntryEcho"},
    {T7ServiceEntryOther, "ServiceEntryOther"},
    {T7ServiceSet, "ServiceSet"},
    {T7Rule, "Rule"},
    {T7RuleSet, "RuleSet"},
    {T7RuleList, "RuleList"},
    {T7ConnStd, "ConnStd"},
    {T7ConnMap, "ConnMap"},
    {T7ConnRef, "ConnRef"},
    {T7ActionBlock, "ActionBlock"},
    {T7ActionPass, "ActionPass"},
    {T7ActionRedirect, "ActionRedirect"},
    {T7ActionLocalRedirect, "ActionLocalRedirect"},
    {T7ActionMap, "ActionMap"},
    {T7ActionExecute, "ActionExecute"},
    {T7ActionCascade, "ActionCascade"},
    {T7ActionCascadeBack, "ActionCascadeBack"},
    {T7ActionGroup, "ActionGroup"},
    {T7PARP, "PARP"},
    {T7PARPRef, "PARPRef"},
    {T7TestObj, "TestObj"},
    {T7DevGroup, "DevGroup"},
    {T7DevGroupRef, "DevGroupRef"},
    {T7ExtDef, "ExtDef"},
    {T7FilterEntry, "FilterEntry"},
    {T7Filter, "Filter"},
    {T7FilterGroup, "FilterGroup"},
    {T7FilterRef, "FilterRef"},
    {T7FilterGroupRef, "FilterGroupRef"},
    {T7UserRef, "UserRef"},
    {T7UserEntry, "UserEntry"},
    {T7UserSet, "UserSet"},
    {T7ObjectSet, "ObjectSet"},
    {T7ICMPParam, "ICMPParam"},
    {T7ICMPParamRef, "ICMPParamRef"},
    {T7TimeParam, "TimeParam"},
    {T7TimeParamRef, "TimeParamRef"},
    {T7AppList, "AppList"},
    {T7AppFilter, "AppFilter"},
    {T7AppSet, "AppSet"},
    {T7AppRef, "AppRef"},
    {T7CustomApp, "CustomApp"},
    {T7ContentSet, "ContentSet"},
    {T7ContentRef, "ContentRef"},
    {T7ProtoSet, "ProtoSet"},
    {T7ProtoRef, "ProtoRef"},
    {T7CustomAppRef, "CustomAppRef"},
    {T7UrlCatPolicy, "UrlCatPolicy"},
    {T7UrlCatPolicyRef, "UrlCatPolicyRef"},
    {T7UrlCatCond, "UrlCatCond"},
    {T7UrlCatCondRef, "UrlCatCondRef"},
    {T7ConnApp, "ConnApp"},
    {T7ConnAppEntry, "ConnAppEntry"},
    {T7ContentPolicyEntry, "ContentPolicyEntry"},
    {T7ContentPolicy, "ContentPolicy"},
    {T7ContentPolicyRef, "ContentPolicyRef"},
    {T7AgentPolicy, "AgentPolicy"},
    {T7AgentPolicyRef, "AgentPolicyRef"},
};
const int kT7TypeCount = static_cast<int>(sizeof kT7Types / sizeof kT7Types[0]);
static_assert(sizeof kT7Types / sizeof kT7Types[0] == 65, "ids 0-68 without 15, 16, 46 and 62");

const char* T7TypeName(int id) {
    for (const T7TypeInfo& info : kT7Types)
        if (info.id == id) return info.name;
    // An unknown id still yields a printable string, so callers can format the result directly.
    // T7TypeId reports an unknown name as -1 instead.
    return "Unknown";
}

int T7TypeId(const char* name) {
    if (name == nullptr) return -1;
    for (const T7TypeInfo& info : kT7Types)
        if (std::strcmp(info.name, name) == 0) return info.id;
    return -1;
}

// Registers every class of the model (with the rule sets).
void T7RegisterModelTypes();

namespace {

// Connection references are made only by the actions that embed them.
constexpr const char* kNoFactoryName = "ConnRef";
// T7CreateObject swaps this name for that of T7ServiceEntryEcho before the lookup. A creator
// stored under the alias could not be reached, so T7RegisterCreator refuses it.
constexpr const char* kEchoAlias = "ServiceEntryICMP";

struct Factory {
    std::shared_mutex mutex;
    // std::less<> lets the lookup take a string_view without building a std::string first.
    std::map<std::string, T7Creator, std::less<>> creators;
};

// A local static is built on first use, so registering also works while other static objects are
// still being initialised.
Factory& TheFactory() {
    static Factory factory;
    return factory;
}

// Each family adds its classes here as it lands (explicit calls: a static
// library drops self-registering objects that nothing references).
void RegisterFamilies() { T7RegisterModelTypes(); }

}  // namespace

void T7RegisterTypes() {
    static std::once_flag once;
    // Threads that arrive during the first call wait here until registration has finished.
    std::call_once(once, RegisterFamilies);
}

bool T7RegisterCreator(const char* name, T7Creator creator) {
    if (name == nullptr || *name == '\0' || creator == nullptr) return false;
    if (std::strcmp(name, kNoFactoryName) == 0 || std::strcmp(name, kEchoAlias) == 0) return false;
    Factory& factory = TheFactory();
    const std::unique_lock lock(factory.mutex);
    // The first registration wins: for a name already present, emplace leaves the entry alone and
    // this returns false. Replacing a creator takes T7UnregisterCreator first.
    return factory.creators.emplace(name, creator).second;
}

void T7UnregisterCreator(const char* name) {
    if (name == nullptr) return;
    Factory& factory = TheFactory();
    const std::unique_lock lock(factory.mutex);
    factory.creators.erase(std::string(name));
}

CT7Obj* T7CreateObject(const char* name, CT7RuleSet* owner) {
    if (name == nullptr) return nullptr;
    if (std::strcmp(name, kEchoAlias) == 0) name = T7TypeName(T7ServiceEntryEcho);
    // Just the pointer is taken out of the locked block. The creator runs after the lock is
    // released, so it may itself create or register objects without blocking on this mutex.
    T7Creator creator = nullptr;
    {
        Factory& factory = TheFactory();
        const std::shared_lock lock(factory.mutex);
        const auto found = factory.creators.find(std::string_view(name));
        if (found != factory.creators.end()) creator = found->second;
    }
    return creator != nullptr ? creator(owner) : nullptr;
}
