// The type-id table and the factory.

#include "rules/T7Probe.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>

namespace {

// Walks the table once to collect ids and names, checking that the two lookups are inverse to each
// other, and then compares the ids with the full range.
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
    // Ids are already distinct because they ascend, so equal sizes mean that no name occurs twice.
    EXPECT_EQ(names.size(), ids.size());
    for (int id = 0; id <= 68; ++id) {
        const bool gap = id == 15 || id == 16 || id == 46 || id == 62;
        // Works in both directions: a missing id fails, and so does a table row that uses one of
        // the four gaps.
        EXPECT_EQ(ids.count(id) == 0, gap) << id;
    }
    // Both a gap and the first id past the end give "Unknown"; the opposite lookup answers -1 for
    // a name it does not have.
    EXPECT_STREQ(T7TypeName(15), "Unknown");
    EXPECT_STREQ(T7TypeName(69), "Unknown");
    EXPECT_STREQ(T7TypeName(T7ServiceEntryEcho), "ServiceEntryEcho");
    EXPECT_STREQ(T7TypeName(T7ObjectSet), "ObjectSet");
    EXPECT_STREQ(T7TypeName(T7AgentPolicyRef), "AgentPolicyRef");
    EXPECT_EQ(T7TypeId("netset"), -1);
}

TEST(T7Types, FactoryCreatesEveryClassByExactName) {
    T7RegisterProbe();
    T7RegisterTypes();  // a second call changes nothing

    // Every table name but "ConnRef" creates its class with the table id.
    for (int i = 0; i < kT7TypeCount; ++i) {
        std::unique_ptr<CT7Obj> object(T7CreateObject(kT7Types[i].name, nullptr));
        if (kT7Types[i].id == T7ConnRef) {
            EXPECT_EQ(object, nullptr);
            continue;
        }
        ASSERT_NE(object, nullptr) << kT7Types[i].name;
        EXPECT_EQ(object->GetType(), kT7Types[i].id);
        EXPECT_STREQ(object->GetTypeName(), kT7Types[i].name);
        // An object makes another of its own type without going through a name.
        std::unique_ptr<CT7Obj> twin(object->NewInstance(nullptr));
        ASSERT_NE(twin, nullptr);
        EXPECT_EQ(twin->GetType(), kT7Types[i].id);
    }

    auto* owner = reinterpret_cast<CT7RuleSet*>(0x10);  // only stored
    std::unique_ptr<CT7Obj> probe(T7CreateObject("Probe", owner));
    ASSERT_NE(probe, nullptr);
    EXPECT_EQ(probe->m_pOwner, owner);
    // Matching is exact: wrong case, a trailing blank, the empty name and "Unknown" create
    // nothing.
    for (const char* name : {"ConnRef", "Unknown", "NetBase", "netset", "probe", "Probe ", "", "serviceentryicmp"})
        EXPECT_EQ(T7CreateObject(name, nullptr), nullptr) << name;
    EXPECT_EQ(T7CreateObject(nullptr, nullptr), nullptr);

    // A creator is refused for a name already taken, whether by a table type, by the second name
    // of a type or by the probe itself. It is also refused for "ConnRef", which has no creator,
    // and for the empty name.
    for (const char* name : {"ConnRef", "ServiceEntryICMP", "Probe", "NetSet", ""})
        EXPECT_FALSE(T7RegisterCreator(name, T7NewProbe)) << name;

    // The second name is good for creating only: the object carries the id and name of
    // ServiceEntryEcho, so printing it does not bring "ServiceEntryICMP" back.
    std::unique_ptr<CT7Obj> echo(T7CreateObject("ServiceEntryICMP", nullptr));
    ASSERT_NE(echo, nullptr);
    EXPECT_EQ(echo->GetType(), T7ServiceEntryEcho);
    EXPECT_STREQ(echo->GetTypeName(), "ServiceEntryEcho");
}

}  // namespace
