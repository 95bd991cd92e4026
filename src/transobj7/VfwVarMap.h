#pragma once

// The T-Series variable map: the firewall's configuration variables as one
// text-to-text map (mp2map), the form every conversion of the rule-set model
// reads and writes.
//
// - Import keys: "|" + variable, + "[" + index + "]" for a per-object variable.
// - Export keys: the 13-character prefix "| global | | " + variable (+ "[n]").
// - Booleans: true only for the exact word ("yes"; a few variables use "Yes").
// - Numbers: the leading-number rule (T7LeadingInt / T7LeadingUInt).
// - Lists: items separated by ","; empty items are skipped.
// An export adds entries and never replaces one: a second write of a key is
// lost. Text taken from the map into the model must balance its braces
// (T7VfwGetText refuses it otherwise), because the object text format writes
// values unescaped.
//
// Variable files (fixtures and the developer tool): one entry a line,
// KEY<TAB>VALUE; in key and value "\\", "\t" and "\n" stand for backslash, tab
// and line feed, and "\#" for "#" (written only for a key that begins with
// "#"); a line that begins with "#" is a comment, an empty line is skipped.
//
// Plain functions without hidden state; a map is used by one thread at a time.

#include "mp2string/mp2list.h"
#include "mp2string/mp2map.h"
#include "status/Status.h"

#include <cstddef>
#include <cstdint>

inline constexpr const char kT7VfwExportPrefix[] = "| global | | ";
inline constexpr int kT7VfwExportPrefixLength = sizeof kT7VfwExportPrefix - 1;
static_assert(kT7VfwExportPrefixLength == 13);

// Key builders; an index below 0 builds the key of a rule-set-wide variable.
CBasicString T7VfwImportKey(const char* variable, int index = -1);
CBasicString T7VfwExportKey(const char* variable, int index = -1);

// The value under the import key, or null when the variable is absent.
const CBasicString* T7VfwFind(const mp2map& vars, const char* variable, int index = -1);
// The value as text for the model: absent gives success with `present` false
// and `out` untouched; a value whose braces do not balance is refused with
// code 2 "unbalanced brackets in value of %s" (the import key).
[[nodiscard]] CStatus T7VfwGetText(const mp2map& vars, const char* variable, int index, CBasicString& out,
                                   bool& present);

// True only when the value is exactly `yes` (null: false).
bool T7VfwIsTrue(const char* value, const char* yes = "yes");
// True only when the variable is present and its value is exactly `yes`.
bool T7VfwIsYes(const mp2map& vars, const char* variable, int index = -1, const char* yes = "yes");
int T7VfwInt(const char* value);
uint32_t T7VfwUInt(const char* value);
// Appends the non-empty items of a ","-separated list.
void T7VfwSplitList(const char* value, mp2list& items);

// Export writers: add under the export key unless it is present.
void T7VfwPut(mp2map& vars, const char* variable, int index, const char* value);
void T7VfwPutBool(mp2map& vars, const char* variable, int index, bool value, const char* yes = "yes",
                  const char* no = "no");
void T7VfwPutInt(mp2map& vars, const char* variable, int index, long long value);
void T7VfwPutList(mp2map& vars, const char* variable, int index, const mp2list& items);

// The map an import would read from an export's map: every key that begins
// with the export prefix loses it and gains "|" in front; other keys stay.
void T7VfwExportToImportKeys(const mp2map& exported, mp2map& imported);

// Variable files. Parse/Load add to `vars`; errors name the line (code 2).
[[nodiscard]] CStatus T7ParseVars(const char* text, size_t length, mp2map& vars);
[[nodiscard]] CStatus T7LoadVars(const char* path, mp2map& vars);
// The canonical file text: entries in key order, escaped.
CBasicString T7DumpVars(const mp2map& vars);
