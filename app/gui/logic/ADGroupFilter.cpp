#include "gui/logic/ADGroupFilter.h"

#include "directory/Directory.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <regex>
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
        filter += "(primaryGroupID=" + std::to_string(static_cast<uint32_t>(group.primaryGroupToken)) + ")";
    }
    return filter + ")";
}

std::string UnescapeFilterValue(const std::string& value) {
    std::string out;
    out.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '\\' && i + 2 < value.size() && HexValue(value[i + 1]) >= 0 && HexValue(value[i + 2]) >= 0) {
            out += static_cast<char>(HexValue(value[i + 1]) * 16 + HexValue(value[i + 2]));
            i += 2;
        } else {
            out += value[i];
        }
    }
    return out;
}

std::vector<ADEntry> ParseGroupFilter(const std::string& filter) {
    static const std::regex groupTerm(R"(\(memberOf=([^\)]+)\)(\(primaryGroupID=(\d+)\))?)");
    static const std::regex firstRdn("=([^,]+)");
    std::vector<ADEntry> groups;
    std::unordered_set<std::string> seen;
    for (auto it = std::sregex_iterator(filter.begin(), filter.end(), groupTerm); it != std::sregex_iterator();
         ++it) {
        const std::smatch& match = *it;
        const std::string dn = UnescapeFilterValue(match[1].str());
        int32_t token = 0;
        if (match[3].matched) {
            errno = 0;
            const unsigned long long value = std::strtoull(match[3].str().c_str(), nullptr, 10);
            // A token that does not fit is read as none.
            if (errno != ERANGE && value <= 0xFFFFFFFFull) token = static_cast<int32_t>(static_cast<uint32_t>(value));
        }
        auto found = std::find_if(groups.begin(), groups.end(),
                                  [&dn](const ADEntry& group) { return group.distinguishedName == dn; });
        if (!seen.insert(dn).second) {
            found->primaryGroupToken = token;
            continue;
        }
        ADEntry group;
        group.distinguishedName = dn;
        std::smatch rdn;
        if (std::regex_search(dn, rdn, firstRdn)) group.name = rdn[1].str();
        group.primaryGroupToken = token;
        groups.push_back(std::move(group));
    }
    return groups;
}

std::string GroupSearchText(const std::string& text) {
    if (text.empty()) return "cn=*";
    if (text.find('=') == std::string::npos) return "cn=" + text;
    return text;
}

std::string CutToUtf16Units(const std::string& utf8, std::size_t units) {
    std::size_t used = 0;
    std::size_t i = 0;
    while (i < utf8.size()) {
        const unsigned char lead = static_cast<unsigned char>(utf8[i]);
        const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        const std::size_t need = length == 4 ? 2 : 1;
        if (used + need > units) break;
        used += need;
        i = std::min(utf8.size(), i + length);
    }
    return utf8.substr(0, i);
}

void SortGroups(std::vector<ADEntry>& groups) {
    std::stable_sort(groups.begin(), groups.end(), [](const ADEntry& a, const ADEntry& b) {
        return std::tie(a.name, a.distinguishedName) < std::tie(b.name, b.distinguishedName);
    });
}

}  // namespace gui
