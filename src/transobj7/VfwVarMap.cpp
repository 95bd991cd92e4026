/*
 * Builds, reads and writes the text entries that carry configuration variables between a map, the
 * model's values and a line-based file. Readers look up keys that start with "|", while writers
 * store under the longer export prefix, so written values can be read back only after
 * T7VfwExportToImportKeys has rewritten the keys. Loading a file reads it whole and hands the
 * bytes to the parser, whose escapes mirror those the dump writes. All state lives in the caller's
 * map.
 */
#include "transobj7/VfwVarMap.h"

#include "transobj7/LeadingInt.h"
#include "transobj7/LeadingUInt.h"
#include "transobj7/tobj7.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Index 0 is a real index and gets a suffix: prefix "|", variable "x" and index 0 give "|x[0]",
// while -1 gives "|x".
CBasicString BuildKey(const char* prefix, const char* variable, int index) {
    CBasicString key(prefix);
    key += variable != nullptr ? variable : "";
    if (index >= 0) {
        // The longest suffix, "[-2147483648]" in form, is 13 characters plus the terminator, so 16
        // bytes hold any int.
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, "[%d]", index);
        key += suffix;
    }
    return key;
}

void AppendEscaped(std::string& out, const char* text, bool isKey) {
    // Only a leading "#" needs the escape, because the parser tests just the first character of a
    // line for a comment.
    if (isKey && *text == '#') {
        out += "\\#";
        ++text;
    }
    for (; *text != '\0'; ++text) {
        switch (*text) {
        case '\\': out += "\\\\"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        default: out += *text; break;
        }
    }
}

// Unescapes [begin, end) into `out`; false on an unknown or cut escape.
bool Unescape(const char* begin, const char* end, std::string& out) {
    out.clear();
    for (const char* p = begin; p < end; ++p) {
        if (*p != '\\') {
            out += *p;
            continue;
        }
        // Steps onto the character after the backslash, so the loop's own increment then passes
        // the whole pair; a backslash that ends the range has no partner and fails.
        if (++p == end) return false;
        switch (*p) {
        case '\\': out += '\\'; break;
        case 't': out += '\t'; break;
        case 'n': out += '\n'; break;
        case '#': out += '#'; break;
        default: return false;
        }
    }
    return true;
}

}  // namespace

CBasicString T7VfwImportKey(const char* variable, int index) { return BuildKey("|", variable, index); }

CBasicString T7VfwExportKey(const char* variable, int index) { return BuildKey(kT7VfwExportPrefix, variable, index); }

// The result points into the map's node and is not a copy, so it must not outlive that entry.
const CBasicString* T7VfwFind(const mp2map& vars, const char* variable, int index) {
    const mp2mapNode* node = vars.Find(T7VfwImportKey(variable, index));
    return node != nullptr ? &node->GetValue() : nullptr;
}

// One key serves both the lookup and the error text. On a refused value `present` is already true
// but `out` keeps its old content, so check the status first.
CStatus T7VfwGetText(const mp2map& vars, const char* variable, int index, CBasicString& out, bool& present) {
    const CBasicString key = T7VfwImportKey(variable, index);
    const mp2mapNode* node = vars.Find(key);
    present = node != nullptr;
    if (node == nullptr) return CStatus(0);
    CStatus status = T7CheckValue(node->GetValue().CStr(), key.CStr());
    if (status.IsOk()) out = node->GetValue();
    return status;
}

bool T7VfwIsTrue(const char* value, const char* yes) {
    return value != nullptr && yes != nullptr && std::strcmp(value, yes) == 0;
}

bool T7VfwIsYes(const mp2map& vars, const char* variable, int index, const char* yes) {
    const CBasicString* value = T7VfwFind(vars, variable, index);
    return T7VfwIsTrue(value != nullptr ? value->CStr() : nullptr, yes);
}

int T7VfwInt(const char* value) { return T7LeadingInt(value); }

uint32_t T7VfwUInt(const char* value) { return T7LeadingUInt(value); }

// Appends without clearing `items`. "a,,b," adds "a" and "b"; spaces around an item are kept.
void T7VfwSplitList(const char* value, mp2list& items) {
    if (value == nullptr) return;
    const char* p = value;
    while (*p != '\0') {
        const char* comma = std::strchr(p, ',');
        const char* end = comma != nullptr ? comma : p + std::strlen(p);
        if (end > p) {
            CBasicString item;
            item.Assign(p, 0, static_cast<int>(end - p));
            items.Add(item);
        }
        if (comma == nullptr) break;
        p = comma + 1;
    }
}

// A null value is stored as an empty string, so the key exists afterwards.
void T7VfwPut(mp2map& vars, const char* variable, int index, const char* value) {
    vars.Add(T7VfwExportKey(variable, index), value != nullptr ? value : "");
}

void T7VfwPutBool(mp2map& vars, const char* variable, int index, bool value, const char* yes, const char* no) {
    T7VfwPut(vars, variable, index, value ? yes : no);
}

void T7VfwPutInt(mp2map& vars, const char* variable, int index, long long value) {
    // The longest long long takes 20 characters with its sign, plus the terminator.
    char text[32];
    std::snprintf(text, sizeof text, "%lld", value);
    T7VfwPut(vars, variable, index, text);
}

// Items are joined unescaped, so one that contains a comma comes back from T7VfwSplitList as
// several. An empty list still writes an entry, with an empty value.
void T7VfwPutList(mp2map& vars, const char* variable, int index, const mp2list& items) {
    CBasicString joined;
    for (int i = 0; i < items.Count(); ++i) {
        if (i > 0) joined += ",";
        joined += items.GetAt(i);
    }
    T7VfwPut(vars, variable, index, joined.CStr());
}

void T7VfwExportToImportKeys(const mp2map& exported, mp2map& imported) {
    // StepForward takes a non-const node, hence the cast; the loop only reads the exported map.
    for (auto* node = static_cast<const mp2mapNode*>(exported.GetFirst()); node != nullptr;
         node = static_cast<const mp2mapNode*>(exported.StepForward(const_cast<mp2mapNode*>(node), 1))) {
        const CBasicString& key = node->GetKey();
        if (key.Length() >= kT7VfwExportPrefixLength &&
            std::strncmp(key.CStr(), kT7VfwExportPrefix, kT7VfwExportPrefixLength) == 0) {
            // "| global | | x[2]" becomes "|x[2]": the pointer skips the 13 prefix characters and
            // the index suffix stays.
            imported.Add(CBasicString("|") + CBasicString(key.CStr() + kT7VfwExportPrefixLength), node->GetValue());
        } else {
            imported.Add(key, node->GetValue());
        }
    }
}

// Stops at the first bad line, and entries from earlier lines stay in `vars`. Null text counts as
// empty.
CStatus T7ParseVars(const char* text, size_t length, mp2map& vars) {
    if (text == nullptr) return CStatus(0);
    const char* end = text + length;
    // Checked before any line is parsed, since keys and values are later passed on as C strings,
    // which a NUL would cut short. The count below may run to the NUL without a bound because one
    // was just found.
    if (std::memchr(text, '\0', length) != nullptr) {
        int line = 1;
        for (const char* p = text; *p != '\0'; ++p) line += *p == '\n';
        return CStatus(2, "line %d: NUL byte", line);
    }
    std::string key;
    std::string value;
    int line = 0;
    for (const char* p = text; p < end;) {
        // Counts comments and empty lines too, so messages give the true position in the file.
        ++line;
        const void* found = std::memchr(p, '\n', static_cast<size_t>(end - p));
        const char* lineEnd = found != nullptr ? static_cast<const char*>(found) : end;
        // A last line without a line feed is still parsed, and `next` then ends the loop.
        const char* next = found != nullptr ? lineEnd + 1 : end;
        if (lineEnd == p || *p == '#') {
            p = next;
            continue;
        }
        // The first raw tab separates; a tab inside a key must be written as "\t". Further raw
        // tabs belong to the value.
        const void* tab = std::memchr(p, '\t', static_cast<size_t>(lineEnd - p));
        if (tab == nullptr) return CStatus(2, "line %d: no tab between key and value", line);
        const char* separator = static_cast<const char*>(tab);
        if (!Unescape(p, separator, key) || !Unescape(separator + 1, lineEnd, value))
            return CStatus(2, "line %d: bad escape (only \\\\, \\t, \\n and \\# are known)", line);
        if (key.find('\0') != std::string::npos) return CStatus(2, "line %d: NUL byte", line);
        int inserted = 0;
        mp2mnode* node = vars.AddNode(new mp2mapNode(CBasicString(key.c_str()), value.c_str()), &inserted);
        if (node == nullptr) return CStatus(2, "line %d: out of memory", line);
        // A key that was in `vars` before the call counts as a duplicate as well, so loading two
        // files into one map needs distinct keys.
        if (inserted == 0) return CStatus(2, "line %d: duplicate key", line);
        p = next;
    }
    return CStatus(0);
}

CStatus T7LoadVars(const char* path, mp2map& vars) {
    // Binary mode passes the bytes on unchanged, so a carriage return before a line feed becomes
    // part of the value.
    FILE* file = std::fopen(path, "rb");
    if (file == nullptr) return CStatus(2, "File %s not found", path);
    std::string text;
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
    // A short read can mean end of file or an error, and the stream must be asked before it is
    // closed.
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) return CStatus(2, "File %s could not be read", path);
    CStatus status = T7ParseVars(text.data(), text.size(), vars);
    if (!status.IsOk()) status.AddMessage("File %s", path);
    return status;
}

// Each entry ends in a line feed and its own tabs and line feeds are escaped, so T7ParseVars can
// split the text again.
CBasicString T7DumpVars(const mp2map& vars) {
    std::string out;
    for (auto* node = static_cast<const mp2mapNode*>(vars.GetFirst()); node != nullptr;
         node = static_cast<const mp2mapNode*>(vars.StepForward(const_cast<mp2mapNode*>(node), 1))) {
        AppendEscaped(out, node->GetKey().CStr(), true);
        out += '\t';
        AppendEscaped(out, node->GetValue().CStr(), false);
        out += '\n';
    }
    return CBasicString(out.c_str());
}
