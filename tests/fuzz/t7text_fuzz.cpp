// Rule-set object text on arbitrary bytes: the tokenizer must move forward or
// fail with code 2 and stay inside the text; every object the reader accepts
// must print to a text that reads back and prints the same again.

#include "rules/T7Probe.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

// Names the failed condition, so a crash report says which property broke.
#define Check(condition) \
    ((condition) ? static_cast<void>(0) : (std::fprintf(stderr, "check failed: %s\n", #condition), std::abort()))

bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

void CheckPrintable(const CT7Obj& object) {
    Check(T7ValueIsBalanced(object.GetName()));
    Check(T7ValueIsBalanced(object.GetComment()));
    Check(T7ValueIsBalanced(object.GetOrigin()));
    if (auto* probe = dynamic_cast<const CT7Probe*>(&object)) {
        for (int i = 0; i < probe->m_members.Count(); ++i) CheckPrintable(*probe->m_members.GetAt(i));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    T7RegisterProbe();
    if (size > 1 << 20) return 0;
    CBasicString text;
    text.Assign(reinterpret_cast<const char*>(data), 0, static_cast<int>(size));

    int pos = 0;
    while (pos < text.Length()) {
        const int before = pos;
        CBasicString type;
        mp2map tags;
        mp2list order;
        const CStatus status = T7TokenizeObject(text, pos, type, tags, &order);
        if (!status.IsOk()) {
            Check(status.Code() == 2);
            break;
        }
        Check(pos > before && pos <= text.Length());
        Check(order.Count() >= tags.Count());
    }

    pos = 0;
    while (pos < text.Length()) {
        while (pos < text.Length() && IsSpace(text.CStr()[pos])) ++pos;
        if (pos >= text.Length()) break;
        const int before = pos;
        CT7Obj* raw = nullptr;
        const CStatus status = T7ReadObject(text, pos, raw, nullptr);
        std::unique_ptr<CT7Obj> object(raw);
        if (!status.IsOk()) {
            Check(raw == nullptr && status.Code() == 2);
            break;
        }
        Check(raw != nullptr && pos > before && pos <= text.Length());
        CheckPrintable(*object);

        CBasicString printed;
        object->PrintTo(printed, 0, 1);
        int again = 0;
        CT7Obj* rawCopy = nullptr;
        const CStatus reread = T7ReadObject(printed, again, rawCopy, nullptr);
        std::unique_ptr<CT7Obj> copy(rawCopy);
        Check(reread.IsOk() && again == printed.Length() - 1);  // the final line feed stays
        CBasicString reprinted;
        copy->PrintTo(reprinted, 0, 1);
        Check(printed == reprinted);
    }
    return 0;
}
