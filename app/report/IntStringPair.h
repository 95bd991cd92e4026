#pragma once

// IntStringPair: an int and a text. In the heading of an error sub-report the
// int names the error source (0 none named, 1 appliance, 2 directory server)
// and the text that source's name; in a headline row they are the role and
// the text. Ordered by the int, then by the text byte by byte.

#include <compare>
#include <string>

struct IntStringPair {
    IntStringPair() = default;
    IntStringPair(int number, const std::string& text) : m_nNumber(number), m_strText(text) {}

    bool operator==(const IntStringPair&) const = default;
    std::strong_ordering operator<=>(const IntStringPair&) const = default;

    int m_nNumber = 0;
    std::string m_strText;
};
