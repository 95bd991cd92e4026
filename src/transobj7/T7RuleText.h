#pragma once

// Small helpers of the rule and action text forms: tag lookup, integers,
// nested objects, and the address texts that actions
// carry (targets, local address, map entries) on top of the address layer.

#include "transobj7/tobj7ref.h"

class CT7IPList;
class CT7NetEntry;

namespace t7text {

// The value of `tag`, or null when the map lacks it.
const CBasicString* FindTag(const mp2map& tags, const char* tag);
// The leading decimal number of the tag's value, or `absent`.
int IntTag(const mp2map& tags, const char* tag, int absent);
// The leading signed 64-bit decimal of the tag's value, or 0.
int64_t Int64Tag(const mp2map& tags, const char* tag);

// tag + "={", the object with its header one level deeper, "}" at `indent`.
void PrintObjectTag(CBasicString& out, int indent, const char* tag, const CT7Obj* object);
// Reads `value` into an existing object (its type name must match).
[[nodiscard]] CStatus ReadInto(const CBasicString& value, CT7Obj* object);
// Reads a new object of any class from `value` for `owner`.
[[nodiscard]] CStatus ReadNew(const CBasicString& value, CT7Obj*& object, CT7RuleSet* owner);

// Dotted IPv4 (network byte order); false on a malformed text.
bool ParseIPv4(const char* text, uint32_t& address);
void FormatIPv4(uint32_t address, CBasicString& out);
// The redirect target list in its text form ("<type> <targets>").
void FormatIPList(const CT7IPList& list, CBasicString& out);
[[nodiscard]] CStatus ParseIPList(const CBasicString& text, CT7IPList& list);
// The address of a map action's entry.
void FormatNetEntryAddress(const CT7NetEntry& entry, CBasicString& out);
[[nodiscard]] CStatus ParseNetEntryAddress(CT7NetEntry& entry, const char* text);

}  // namespace t7text
