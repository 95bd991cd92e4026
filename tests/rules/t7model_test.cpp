// Construction defaults and downcasts of the model's classes.

#include "transobj7/ruleobj7.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Builds objects of the rule model and compares them with literal values: first the fields that
// construction leaves behind, then the answers of the As... downcasts for objects created by type
// name. The first test gathers field reads and expected numbers as pairs in int arrays and walks
// them in a loop. The second registers the types before it asks the factory for objects. A default
// changed in the model has to be changed here as well.
TEST(T7Model, ConstructionDefaults) {
    CT7Rule rule;
    const int ruleValues[][2] = {
        {rule.m_devBlock, 1},         {rule.m_rid, -1},           {rule.m_priorityRev, -2},
        {rule.m_acceptTimeout, 10},   {rule.m_retransTimeout, 300}, {rule.m_halfsideTimeout, 30},
        {rule.m_lastackTimeout, 10},  {rule.m_p2ppolicy, -1},     {rule.m_detectPolicy, -1},
        {rule.m_vpnroute, -1},        {rule.m_appPolicyBits, 2},  {rule.m_qpolicy[0], 3},
        {rule.m_qpolicy[1], 0},       {rule.m_ruleNumber, -1},    {rule.m_durationTimeout, 0},
    };
    for (const auto& v : ruleValues) EXPECT_EQ(v[0], v[1]);
    // A new rule has no action, so code that may meet one before an action is set must test the
    // pointer.
    EXPECT_EQ(rule.m_pAction, nullptr);

    CT7ActionMap map;
    CT7ActionPass pass;
    CT7ActionBlock block;
    CT7PARP parp;
    CT7FilterEntry entry;
    CT7ConnStd conn;
    CT7ServiceEntryTCP tcp;
    CT7ServiceEntryUDP udp;
    CT7ServiceEntryEcho echo;
    CT7ServiceEntryOther other;
    CT7NetSet net;
    CT7NetEntry address;
    CT7ContentPolicyEntry policyEntry;
    CT7UserEntry user;
    CT7TestObj test;
    // The fields are copied when the array is built, so the objects must be untouched until then.
    // Brace initialisation rejects narrowing, so a field whose type does not fit int needs a check
    // of its own, as m_mask has below.
    const int values[][2] = {
        {map.m_bothWays, 1},        {map.m_eventLevel, -1},        {pass.m_bothWays, 0},
        {block.m_sendDeny, 0},      {block.m_serverity, 0},        {parp.m_sendARP, 1},
        {entry.m_dir, 1},           {entry.m_type, 1},             {entry.m_os, 0},
        {entry.m_oe, 1024},         {conn.m_connTimeout, 30},      {conn.m_connIPType, 3},
        {conn.m_cyclePrimWeight, 1}, {conn.m_cycle[6].weight, 1},  {tcp.m_protocol, 6},
        {tcp.m_sessionTimeout, 86400}, {tcp.m_balancedTimeout, 20}, {tcp.m_writeTimeout, 60},
        {udp.m_protocol, 17},       {udp.m_sessionTimeout, 60},    {udp.m_balancedTimeout, 20},
        {echo.m_protocol, 1},       {echo.m_sessionTimeout, 20},   {echo.m_balancedTimeout, 10},
        {echo.m_minDelay, 10},      {echo.m_maxSize, 1480},        {other.m_protocol, 0},
        {other.m_balancedTimeout, 60}, {tcp.m_botClientPort, 1024}, {tcp.m_topClientPort, 65535},
        {net.m_dnsLifetime, 600},   {net.m_routeBridge, 1},        {net.m_restrictBridge, 1},
        {net.m_netBridgeCount, -1}, {address.m_rangeCount, -1},    {address.m_prefix6, 128},
        {policyEntry.m_action, 1},  {policyEntry.m_shapeId, -1},   {user.m_groupsOR, 1},
        {test.m_proto, -1},
    };
    // The row index is printed because two bare numbers do not tell which field failed.
    for (size_t i = 0; i < sizeof values / sizeof values[0]; ++i) EXPECT_EQ(values[i][0], values[i][1]) << i;
    EXPECT_STREQ(parp.m_device.CStr(), "match");
    EXPECT_EQ(address.m_mask, 0xFFFFFFFFu);
    EXPECT_EQ(CT7NetESet().m_readOnly, 1);
    EXPECT_EQ(pass.m_conn.GetRefState(), -1);
    EXPECT_EQ(pass.GetKind(), 1);
    EXPECT_EQ(map.GetBothWays(), 1);
}

TEST(T7Model, DowncastsFollowTheClassTreeWithItsSpecialAnswers) {
    T7RegisterTypes();
    struct Case {
        const char* name;
        bool netSet, appSet, ruleList, objectSet, ruleSet;
    };
    // A rule set answers as rule list, object set and rule set at once, ContentSet and ProtoSet
    // answer as AppSet, and a NetRef answers to none of the five although it refers to a network
    // set.
    const Case cases[] = {
        {"NetSet", true, false, false, false, false},      {"NetESet", true, false, false, false, false},
        {"AppSet", false, true, false, false, false},      {"ContentSet", false, true, false, false, false},
        {"ProtoSet", false, true, false, false, false},    {"RuleList", false, false, true, false, false},
        {"ObjectSet", false, false, false, true, false},   {"RuleSet", false, false, true, true, true},
        {"NetRef", false, false, false, false, false},
    };
    for (const Case& c : cases) {
        std::unique_ptr<CT7Obj> object(T7CreateObject(c.name, nullptr));
        ASSERT_NE(object, nullptr) << c.name;
        EXPECT_EQ(object->AsNetSet() != nullptr, c.netSet) << c.name;
        EXPECT_EQ(object->AsAppSet() != nullptr, c.appSet) << c.name;
        EXPECT_EQ(object->AsRuleList() != nullptr, c.ruleList) << c.name;
        EXPECT_EQ(object->AsObjectSet() != nullptr, c.objectSet) << c.name;
        EXPECT_EQ(object->AsRuleSet() != nullptr, c.ruleSet) << c.name;
    }
    // The owner 0x10 is no valid object. The test holds only if a rule set ignores the owner it is
    // given, names itself instead and does not follow the pointer, in construction or in
    // destruction.
    std::unique_ptr<CT7Obj> set(T7CreateObject("RuleSet", reinterpret_cast<CT7RuleSet*>(0x10)));
    EXPECT_EQ(set->m_pOwner, set->AsRuleSet());
}

}  // namespace
