#pragma once

// Helpers of the service and filter tests: read an object from text, print
// one, and the newest message of a status.

#include "T7ObjTest.h"
#include "transobj7/ruleobj7.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace t7srvtest {

inline std::string Message(const CStatus& status) {
    const CStatusEntry* entry = status.Newest();
    return entry != nullptr && entry->message != nullptr ? entry->message->CStr() : "";
}

// The innermost (first) message, where a reader's own error stands.
inline std::string FirstMessage(const CStatus& status) {
    std::string last;
    for (const CStatusEntry* entry = status.Newest(); entry != nullptr; entry = entry->next)
        if (entry->message != nullptr) last = entry->message->CStr();
    return last;
}

// Reads one object of text for `owner`; null (and the status) on failure.
inline std::unique_ptr<CT7Obj> Read(const std::string& text, CT7RuleSet* owner, CStatus* result = nullptr) {
    T7RegisterTypes();
    CBasicString value(text.c_str());
    int pos = 0;
    CT7Obj* object = nullptr;
    CStatus status = T7ReadObject(value, pos, object, owner);
    if (result != nullptr) *result = status;
    return std::unique_ptr<CT7Obj>(object);
}

template <typename T>
std::unique_ptr<T> ReadAs(const std::string& text, CT7RuleSet* owner) {
    std::unique_ptr<CT7Obj> object = Read(text, owner);
    T* typed = dynamic_cast<T*>(object.get());
    EXPECT_NE(typed, nullptr) << text;
    if (typed == nullptr) return nullptr;
    object.release();
    return std::unique_ptr<T>(typed);
}

inline std::string Printed(const CT7Obj& object) { return t7objtest::PrintedTo(object); }

using t7objtest::Described;

// An object text with the base tags and the given tag lines.
inline std::string Obj(const std::string& type, const std::string& name, const std::string& tags) {
    return type + "{\n\tname={" + name + "}\n\tcomment={}\n" + tags + "}\n";
}

// A named service set added to `owner` (the owner keeps it).
inline CT7ServiceSet* AddSet(CT7RuleSet& owner, const char* name) {
    auto* set = new CT7ServiceSet(&owner);
    EXPECT_TRUE(set->Rename(name).IsOk());
    EXPECT_EQ(owner.AddService(set, 1 << 30, 1), set);
    return set;
}

inline CT7ServiceEntryTCP* AddTcp(CT7ServiceSet& set, const char* ports, const char* srvName = "") {
    auto* entry = new CT7ServiceEntryTCP(set.m_pOwner);
    EXPECT_TRUE(entry->ParsePortLimits(ports).IsOk());
    entry->m_srvName = srvName;
    EXPECT_NE(set.AddMember(entry, set.m_list.Count(), 1), nullptr);
    return entry;
}

inline CT7ServiceRef* AddRef(CT7ServiceSet& set, const char* name) {
    auto* ref = new CT7ServiceRef(set.m_pOwner);
    (void)ref->SetRef(name, nullptr);
    EXPECT_NE(set.AddMember(ref, set.m_list.Count(), 1), nullptr);
    return ref;
}

}  // namespace t7srvtest
