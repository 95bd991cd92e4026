/*
 * Splits the address at its first colon and checks the characters of both halves, without
 * resolving the name.
 */
#include "collectors/ApplianceAddress.h"

bool IsUsableApplianceAddress(std::string_view address) {
    const size_t colon = address.find(':');
    const std::string_view host = address.substr(0, colon);
    if (host.empty()) return false;
    for (const char c : host) {
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        const bool digit = c >= '0' && c <= '9';
        if (!letter && !digit && c != '.' && c != '-' && c != '_') return false;
    }
    if (colon == std::string_view::npos) return true;
    const std::string_view port = address.substr(colon + 1);
    // Five digits cap the value at 99999, so the sum cannot overflow; 65536 then fails the range
    // test, and a second colon fails as a non-digit.
    if (port.empty() || port.size() > 5) return false;
    unsigned value = 0;
    for (const char c : port) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    return value >= 1 && value <= 65535;
}
