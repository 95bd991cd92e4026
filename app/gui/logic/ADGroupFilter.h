#pragma once

// The group filter of a report data item: an LDAP OR of one membership term
// pair per chosen group, "(|(memberOf=<DN>)(primaryGroupID=<token>)...)".
// Distinguished names are escaped as RFC 4515 says when the filter is built
// ("CN=Sales (EU)" would break the filter, a "*" would turn the equality
// into a wildcard) and unescaped when a stored filter is read back; a stored
// filter without escapes reads as it always did.

#include "report/DirectoryClient.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace gui {

// "(|" + for each group "(memberOf=" + escaped DN + ")(primaryGroupID=" +
// token as an unsigned number + ")" + ")".
std::string BuildGroupFilter(const std::vector<ADEntry>& groups);

// The groups a filter names, in order of first appearance, one per DN:
// distinguishedName unescaped, name the value of the first RDN up to its
// first comma (empty when there is no "="), primaryGroupToken from the
// optional primaryGroupID term that follows (0 without one or when it does
// not fit 32 bits). Nothing is rejected: text that is not a group term is
// skipped.
std::vector<ADEntry> ParseGroupFilter(const std::string& filter);

// One "(memberOf=<DN>)" term of a filter, with the "(primaryGroupID=<digits>)"
// term that directly follows it, if any. The DN is as written (escaped).
struct GroupTerm {
    std::string dn;
    std::string token;  // the digits; empty without a primaryGroupID term
};

// The group terms found in `filter` from left to right, a DN being one or
// more characters up to the next ")". Scanned by hand: stored filters can be
// long, too long for a backtracking pattern matcher.
std::vector<GroupTerm> FindGroupTerms(const std::string& filter);

// Whether the whole filter is "(|" followed by one or more group terms and ")".
bool IsGroupFilter(const std::string& filter);

// The value of the first "=" in `dn` that is followed by something other
// than a ",", up to the next ","; nullopt when there is none.
std::optional<std::string> FirstRdnValue(const std::string& dn);

// RFC 4515 escapes ("\" and two hex digits) decoded; a "\" not followed by
// two hex digits stays as it is.
std::string UnescapeFilterValue(const std::string& value);

// What a group search sends: "cn=*" for an empty text, "cn=" + text for a
// text without "=", the text as typed otherwise.
std::string GroupSearchText(const std::string& text);

// The longest start of `utf8` that fits `units` UTF-16 units, never ending
// inside a character.
std::string CutToUtf16Units(const std::string& utf8, std::size_t units);

// Groups in the order the lists show them: by name, then by DN.
void SortGroups(std::vector<ADEntry>& groups);

}  // namespace gui
