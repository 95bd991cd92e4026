#pragma once

// Helpers of the object-family tests: the newest message of a status, an
// object read from text, its printed text and its description.

#include "transobj7/ruleobj7.h"

#include <string>

namespace t7objtest {

inline std::string NewestMessage(const CStatus& status) {
    const CStatusEntry* entry = status.Newest();
    return entry != nullptr && entry->message != nullptr ? entry->message->CStr() : "";
}

// Reads one object of the text into `object` (which must be of the text's type).
inline CStatus ReadInto(CT7Obj& object, const std::string& text) {
    T7RegisterTypes();
    int pos = 0;
    return T7ReadTypedObject(CBasicString(text.c_str()), pos, &object);
}

// The object with its header, appended by Print.
inline std::string Printed(const CT7Obj& object) {
    CBasicString out;
    object.Print(out, 0, 1);
    return out.CStr();
}

// The same through PrintTo.
inline std::string PrintedTo(const CT7Obj& object) {
    CBasicString out;
    object.PrintTo(out, 0, 1);
    return out.CStr();
}

inline std::string Described(const CT7Obj& object) {
    CBasicString out;
    object.Describe(out);
    return out.CStr();
}

}  // namespace t7objtest
