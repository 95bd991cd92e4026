#pragma once

// Helpers of the object-family tests: the messages of a status, an object
// read from text, its printed text and its description, a file's bytes.

#include "transobj7/ruleobj7.h"

#include <fstream>
#include <sstream>
#include <string>

namespace t7objtest {

inline std::string NewestMessage(const CStatus& status) {
    const CStatusEntry* entry = status.Newest();
    return entry != nullptr && entry->message != nullptr ? entry->message->CStr() : "";
}

// Every message of a status, newest first, each followed by a line break.
inline std::string MessageLines(const CStatus& status) {
    std::string all;
    for (const CStatusEntry* entry = status.Newest(); entry != nullptr; entry = entry->next)
        if (entry->message != nullptr) all += std::string(entry->message->CStr()) + "\n";
    return all;
}

// Every message of a status, newest first, joined by " | ".
inline std::string JoinedMessages(const CStatus& status) {
    std::string text;
    for (const CStatusEntry* entry = status.Newest(); entry != nullptr; entry = entry->next) {
        if (entry->message == nullptr) continue;
        if (!text.empty()) text += " | ";
        text += entry->message->CStr();
    }
    return text;
}

// Every entry of a status, newest first, joined by " / " (an entry without a
// message as an empty text).
inline std::string MessageChain(const CStatus& status) {
    std::string out;
    for (const CStatusEntry* entry = status.Newest(); entry != nullptr; entry = entry->next) {
        if (!out.empty()) out += " / ";
        out += entry->message != nullptr ? entry->message->CStr() : "";
    }
    return out;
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

// The whole file, byte for byte ("" when it cannot be read).
inline std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

}  // namespace t7objtest
