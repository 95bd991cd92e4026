#include "report/IpAddress.h"

#include <arpa/inet.h>

#include <cstring>

bool IsIpAddress(const std::string& text) {
    // inet_pton reads up to the terminator; a text with an inner zero byte is no address.
    if (text.empty() || std::memchr(text.data(), '\0', text.size()) != nullptr) return false;
    unsigned char buffer[sizeof(struct in6_addr)];
    return inet_pton(AF_INET, text.c_str(), buffer) == 1 || inet_pton(AF_INET6, text.c_str(), buffer) == 1;
}
