// The type-id table and the factory.

#include "rules/T7Probe.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>

namespace {

TEST(T7Types, IdTableHasEveryIdButTheGaps) {
    std::set<int> ids;
    std::set<std::string> names;
    int previous = -1;
    for (int i = 0; i < kT7TypeCount; ++i) {
        const T7TypeInfo& info = kT7Types[i];
        EXPECT_GT(info.id, previous);
        previous = info.id;
        ids.insert(info.id);
        names.insert(info.name);
        EXPECT_STREQ(T7TypeName(info.id), info.name);
        EXPECT_EQ(T7TypeId(info.name), info.id);
    }
    EXPECT_EQ(names.size(), ids.size());
    for (int id = 0; id <= 68; ++id) {
        const bool gap = id == 15 || id == 16 || id == 46 || id == 62;
        EXPECT_EQ(ids.count(id) == 0, gap) << id;
    }
    EXPECT_STREQ(T7TypeName(15), "Unknown");
    EXPECT_STREQ(T7TypeName(69), "Unknown");
    EXPECT_STREQ(T7TypeName(T7ServiceEntryEcho), "ServiceEntryEcho");
    EXPECT_STREQ(T7TypeName(T7ObjectSet), "ObjectSet");
    EXPECT_STREQ(T7TypeName(T7AgentPolicyRef), "AgentPolicyRef");
    EXPECT_EQ(T7TypeId("netset"), -1);
}

// Stands in for the echo service entry to show the factory's second name.
class CT7EchoStandIn : public CT7Obj {
public:
    using CT7Obj::CT7Obj;
    int GetType() const override { return T7ServiceEntryEcho; }
    const char* GetTypeName() const override { return "ServiceEntryEcho"; }
    CT7Obj* NewInstance(CT7RuleSet* owner) const override { return new CT7EchoStandIn(owner); }
};
CT7Obj* NewEcho(CT7RuleSet* owner) { return new CT7EchoStandIn(owner); }

TEST(T7Types, FactoryCreatesByExactName) {
    T7RegisterProbe();
    T7RegisterTypes();  // a second call changes nothing

    // Every table name registered so far creates its class with the table id.
    for (int i = 0; i < kT7TypeCount; ++i) {
        std::unique_ptr<CT7Obj> object(T7CreateObject(kT7Types[i].name, nullptr));
        if (object == nullptr) continue;
        EXPECT_EQ(object->GetType(), kT7Types[i].id);
        EXPECT_STREQ(object->GetTypeName(), kT7Types[i].name);
    }

    auto* owner = reinterpret_cast<CT7RuleSet*>(0x10);  // only stored
    std::unique_ptr<CT7Obj> probe(T7CreateObject("Probe", owner));
    ASSERT_NE(probe, nullptr);
    EXPECT_EQ(probe->m_pOwner, owner);
    for (const char* name : {"ConnRef", "Unknown", "netset", "probe", "Probe ", "", "ServiceEntryICMP"})
        EXPECT_EQ(T7CreateObject(name, nullptr), nullptr) << name;
    EXPECT_EQ(T7CreateObject(nullptr, nullptr), nullptr);

    EXPECT_FALSE(T7RegisterCreator("ConnRef", NewEcho));
    EXPECT_FALSE(T7RegisterCreator("ServiceEntryICMP", NewEcho));
    EXPECT_FALSE(T7RegisterCreator("Probe", NewEcho));  // taken
    EXPECT_FALSE(T7RegisterCreator("", NewEcho));

    ASSERT_TRUE(T7RegisterCreator("ServiceEntryEcho", NewEcho));
    std::unique_ptr<CT7Obj> echo(T7CreateObject("ServiceEntryICMP", nullptr));
    T7UnregisterCreator("ServiceEntryEcho");
    ASSERT_NE(echo, nullptr);
    EXPECT_STREQ(echo->GetTypeName(), "ServiceEntryEcho");
    EXPECT_EQ(T7CreateObject("ServiceEntryEcho", nullptr), nullptr);
}

}  // namespace
