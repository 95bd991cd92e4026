#pragma once

// The three one-byte constants with which a T-Series web-interface login
// ("enctype=bc") masks the password: byte i of the password is combined by
// exclusive-or with constant i mod 3, then Base64-encoded. This is
// obfuscation that the appliance's web interface expects, not protection: the
// password goes only over TLS whose certificate and host were verified, and
// is never logged.
//
// The constants must equal those of the appliances' web interface. The
// default below is our own choice; an installation whose appliances use
// other values sets TABULON_TSERIES_WEB_KEY to six hexadecimal digits (for
// example "5a3c96"). The T-Series simulator reads the same definition, so
// the two cannot drift apart.
//
// Header only, no state: any thread may call it.

#include <array>
#include <cstdlib>
#include <cstring>

namespace tseries {

inline constexpr std::array<unsigned char, 3> kDefaultWebLoginKey = {0x5A, 0x3C, 0x96};

// The key in effect: TABULON_TSERIES_WEB_KEY when it holds exactly six
// hexadecimal digits, else the default.
inline std::array<unsigned char, 3> WebLoginKey() {
    std::array<unsigned char, 3> key = kDefaultWebLoginKey;
    const char* text = std::getenv("TABULON_TSERIES_WEB_KEY");
    if (text == nullptr || std::strlen(text) != 6) return key;
    std::array<unsigned char, 3> parsed{};
    for (int i = 0; i < 6; ++i) {
        const char c = text[i];
        int digit;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else if (c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
        } else {
            return key;
        }
        parsed[i / 2] = static_cast<unsigned char>(parsed[i / 2] * 16 + digit);
    }
    return parsed;
}

}  // namespace tseries
