/*
 * Cuts a reply line at its bars in one left-to-right pass: n bars give n + 1 fields, so an empty
 * line gives one empty field.
 */
#include "report/VpnReplyLine.h"

#include "support/StringHelpers.h"

std::vector<std::string> SplitVpnReplyLine(const std::string& line) {
    std::vector<std::string> fields;
    size_t start = 0;
    while (true) {
        const size_t bar = line.find('|', start);
        std::string field = line.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
        Trim(field, " \r\n\t");
        fields.push_back(std::move(field));
        // The test follows the push, so "a|" still yields its empty second field.
        if (bar == std::string::npos) break;
        start = bar + 1;
    }
    return fields;
}
