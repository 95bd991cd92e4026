// A whole rule set (or any other object) from arbitrary bytes: read, bind,
// bind references, print, read again. What reads must print to a text that
// reads back and prints the same, and the two reads must compare equal, with
// and without a result tree, and differences between the first read and
// the second must be reported the same with and without a tree.

#include "transobj7/ruleobj7.h"
#include "transobj7/t7diff.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

#define Check(condition) \
    ((condition) ? static_cast<void>(0) : (std::fprintf(stderr, "check failed: %s\n", #condition), std::abort()))

std::unique_ptr<CT7Obj> Read(const CBasicString& text) {
    int pos = 0;
    CT7Obj* object = nullptr;
    if (!T7ReadObject(text, pos, object, nullptr).IsOk()) return nullptr;
    std::unique_ptr<CT7Obj> owned(object);
    if (CT7RuleSet* set = owned->AsRuleSet()) set->Resolve();
    (void)owned->ResolveRefs();
    return owned;
}

CBasicString Printed(const CT7Obj& object) {
    CBasicString text;
    object.Print(text, 0, 1);
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    T7RegisterTypes();
    if (size > 1 << 18) return 0;
    CBasicString text;
    text.Assign(reinterpret_cast<const char*>(data), 0, static_cast<int>(size));
    const std::unique_ptr<CT7Obj> first = Read(text);
    if (first == nullptr) return 0;
    const CBasicString once = Printed(*first);
    const std::unique_ptr<CT7Obj> second = Read(once);
    Check(second != nullptr);
    const CBasicString twice = Printed(*second);
    Check(once.Length() == twice.Length() && std::memcmp(once.CStr(), twice.CStr(), once.Length()) == 0);

    // The first read may hold what printing leaves out (global objects,
    // unused proxy-ARP objects); two reads of one printed text may not differ.
    const std::unique_ptr<CT7Obj> third = Read(twice);
    Check(third != nullptr);
    CT7DiffSection root;
    const int without = second->Diff(nullptr, third.get(), 0);
    const int with = second->Diff(&root, third.get(), 0);
    Check(without == with);
    Check(without == 0);
    Check(root.m_pFirstChild == nullptr);
    CT7DiffSection changes;
    Check(first->Diff(nullptr, second.get(), 0) == first->Diff(&changes, second.get(), 0));
    return 0;
}
