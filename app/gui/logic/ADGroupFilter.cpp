/*
 * Converts between a list of chosen groups and the LDAP filter text that stores it, with helpers
 * for search text, sorting and text length. BuildGroupFilter writes the text. ParseGroupFilter
 * reads it back through FindGroupTerms, then unescapes each DN and derives a name from it.
 * FindGroupTerms and IsGroupFilter both rely on TermAt to recognise one term, but the first skips
 * whatever lies between terms while the second demands that they touch.
 */
#include "gui/logic/ADGroupFilter.h"

#include "directory/Directory.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <utility>
#include <tuple>
#include <unordered_set>

namespace gui {

namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string BuildGroupFilter(const std::vector<ADEntry>& groups) {
    std::string filter = "(|";
    for (const ADEntry& group : groups) {
        filter += "(memberOf=" + directory::EscapeFilterValue(group.distinguishedName) + ")";
        // The unsigned cast keeps a minus sign out of the filter: a token of -1 is written as
        // 4294967295, which ParseGroupFilter turns back into -1.
        filter += "(primaryGroupID=" + std::to_string(static_cast<uint32_t>(group.primaryGroupToken)) + ")";
    }
    return filter + ")";
}

std::string UnescapeFilterValue(const std::string& value) {
    std::string out;
    out.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        // Both digits must lie inside the string, so a trailing "\2" is copied unchanged. "\28"
        // gives 2 * 16 + 8 = 40, which is "(".
        if (value[i] == '\\' && i + 2 < value.size() && HexValue(value[i + 1]) >= 0 && HexValue(value[i + 2]) >= 0) {
            out += static_cast<char>(HexValue(value[i + 1]) * 16 + HexValue(value[i + 2]));
            i += 2;
        } else {
            out += value[i];
        }
    }
    return out;
}

namespace {

constexpr std::string_view kMemberOf = "(memberOf=";
constexpr std::string_view kPrimaryGroup = "(primaryGroupID=";

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A group term that starts at `pos`: its end and the term; nullopt when none
// starts there.
std::optional<std::pair<std::size_t, GroupTerm>> TermAt(std::string_view filter, std::size_t pos) {
    // For "(memberOf=CN=A)(primaryGroupID=513)" and pos 0, the DN runs from 10 up to the ")" at
    // 14, the digits run from 31 up to 34, and the returned end is 35.
    if (filter.substr(pos, kMemberOf.size()) != kMemberOf) return std::nullopt;
    const std::size_t start = pos + kMemberOf.size();
    const std::size_t close = filter.find(')', start);
    if (close == std::string_view::npos || close == start) return std::nullopt;
    GroupTerm term;
    term.dn.assign(filter.substr(start, close - start));
    std::size_t end = close + 1;
    if (filter.substr(end, kPrimaryGroup.size()) == kPrimaryGroup) {
        std::size_t digits = end + kPrimaryGroup.size();
        while (digits < filter.size() && IsDigit(filter[digits])) ++digits;
        const std::size_t first = end + kPrimaryGroup.size();
        // At least one digit and a closing ")" are required. Otherwise the token stays empty and
        // the end stays right behind the DN term, so the membership term still counts.
        if (digits > first && digits < filter.size() && filter[digits] == ')') {
            term.token.assign(filter.substr(first, digits - first));
            end = digits + 1;
        }
    }
    return std::make_pair(end, std::move(term));
}

}  // namespace

std::vector<GroupTerm> FindGroupTerms(const std::string& filter) {
    std::vector<GroupTerm> terms;
    std::size_t pos = filter.find(kMemberOf);
    while (pos != std::string::npos) {
        auto found = TermAt(filter, pos);
        if (found) {
            terms.push_back(std::move(found->second));
            pos = filter.find(kMemberOf, found->first);
        } else {
            // Stepping one character on is what ends the loop: searching from pos again would find
            // the same unusable start.
            pos = filter.find(kMemberOf, pos + 1);
        }
    }
    return terms;
}

bool IsGroupFilter(const std::string& filter) {
    const std::string_view text(filter);
    if (text.substr(0, 2) != "(|") return false;
    std::size_t pos = 2;
    bool any = false;
    while (auto found = TermAt(text, pos)) {
        pos = found->first;
        any = true;
    }
    // TermAt stops at the first text that is not a term, so exactly the final ")" may remain. The
    // flag refuses "(|)", which names no group.
    return any && pos + 1 == text.size() && text[pos] == ')';
}

std::optional<std::string> FirstRdnValue(const std::string& dn) {
    for (std::size_t equals = dn.find('='); equals != std::string::npos; equals = dn.find('=', equals + 1)) {
        const std::size_t comma = dn.find(',', equals + 1);
        const std::size_t end = comma == std::string::npos ? dn.size() : comma;
        // "CN=Sales,OU=EU" gives "Sales". In "CN=,OU=EU" the first value is empty, so the loop
        // moves to the next "=" and gives "EU".
        if (end > equals + 1) return dn.substr(equals + 1, end - equals - 1);
    }
    return std::nullopt;
}

std::vector<ADEntry> ParseGroupFilter(const std::string& filter) {
    std::vector<ADEntry> groups;
    std::unordered_set<std::string> seen;
    for (const GroupTerm& term : FindGroupTerms(filter)) {
        const std::string dn = UnescapeFilterValue(term.dn);
        int32_t token = 0;
        if (!term.token.empty()) {
            // strtoull reports overflow through errno and does not reset it on success, so an
            // ERANGE left by an earlier call would discard a good token.
            errno = 0;
            const unsigned long long value = std::strtoull(term.token.c_str(), nullptr, 10);
            // A token that does not fit is read as none.
            if (errno != ERANGE && value <= 0xFFFFFFFFull) token = static_cast<int32_t>(static_cast<uint32_t>(value));
        }
        auto found = std::find_if(groups.begin(), groups.end(),
                                  [&dn](const ADEntry& group) { return group.distinguishedName == dn; });
        // The iterator points at a group only when the DN was seen before, so it is used in this
        // branch alone. A repeated DN keeps its first position but takes the last token, even when
        // that is 0.
        if (!seen.insert(dn).second) {
            found->primaryGroupToken = token;
            continue;
        }
        ADEntry group;
        group.distinguishedName = dn;
        group.name = FirstRdnValue(dn).value_or(std::string());
        group.primaryGroupToken = token;
        groups.push_back(std::move(group));
    }
    return groups;
}

std::string GroupSearchText(const std::string& text) {
    if (text.empty()) return "cn=*";
    // Wildcards pass through unescaped: "Sales*" is sent as "cn=Sales*".
    if (text.find('=') == std::string::npos) return "cn=" + text;
    return text;
}

std::string CutToUtf16Units(const std::string& utf8, std::size_t units) {
    std::size_t used = 0;
    std::size_t i = 0;
    while (i < utf8.size()) {
        const unsigned char lead = static_cast<unsigned char>(utf8[i]);
        // The lead byte gives the length of the UTF-8 sequence; a stray continuation byte counts
        // as one character. Four-byte sequences need a surrogate pair, hence two units. With a
        // limit of 3, "a", a three-byte character and a four-byte one use 1, 1 and 2 units, so the
        // cut falls after byte 4.
        const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        const std::size_t need = length == 4 ? 2 : 1;
        if (used + need > units) break;
        used += need;
        // The clamp keeps a sequence broken off at the end of the text from pushing the index past
        // the string.
        i = std::min(utf8.size(), i + length);
    }
    return utf8.substr(0, i);
}

void SortGroups(std::vector<ADEntry>& groups) {
    // Names compare byte by byte, so "Zoo" comes before "admins".
    std::stable_sort(groups.begin(), groups.end(), [](const ADEntry& a, const ADEntry& b) {
        return std::tie(a.name, a.distinguishedName) < std::tie(b.name, b.distinguishedName);
    });
}

}  // namespace gui
