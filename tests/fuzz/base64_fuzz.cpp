// Base64 decoder on arbitrary text: no fault, the same bytes as a plain
// character-by-character decoder, and decoded bytes survive an encode/decode
// round trip.

#include "mp2string/Base64.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

// One character at a time: skip what is outside the alphabet, stop at "="
// right after a decoded character, nothing for a text opening with "=".
std::string PlainDecode(const uint8_t* text, size_t n) {
    static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    if (n == 0 || text[0] == '=') return out;
    uint32_t bits = 0;
    int pending = 0;
    bool afterDecoded = false;
    for (size_t i = 0; i < n; ++i) {
        const size_t v = text[i] == 0 ? std::string::npos : alphabet.find(static_cast<char>(text[i]));
        if (v != std::string::npos) {
            bits = bits << 6 | static_cast<uint32_t>(v);
            if (++pending == 4) {
                out += static_cast<char>(bits >> 16);
                out += static_cast<char>(bits >> 8);
                out += static_cast<char>(bits);
                pending = 0;
                bits = 0;
            }
            afterDecoded = true;
        } else if (text[i] == '=' && afterDecoded) {
            break;
        } else {
            afterDecoded = false;
        }
    }
    if (pending == 2) out += static_cast<char>(bits >> 4);
    if (pending == 3) {
        out += static_cast<char>(bits >> 10);
        out += static_cast<char>(bits >> 2);
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    const int inputLength = static_cast<int>(size);

    // The decoder must read no more than the given length: no terminator here.
    int length = inputLength;
    unsigned char* decoded = Base64Decode(reinterpret_cast<const char*>(data), length);
    Check(decoded != nullptr);
    Check(length >= 0 && length <= inputLength / 4 * 3 + 2);
    Check(decoded[length] == 0);
    Check(std::string(reinterpret_cast<const char*>(decoded), static_cast<size_t>(length)) == PlainDecode(data, size));

    char* text = Base64Encode(decoded, length);
    Check(text != nullptr);
    int again = static_cast<int>(std::strlen(text));
    unsigned char* redecoded = Base64Decode(text, again);
    Check(redecoded != nullptr && again == length && std::memcmp(redecoded, decoded, static_cast<size_t>(length)) == 0);
    std::free(redecoded);
    std::free(text);
    std::free(decoded);

    // The raw input as bytes to encode.
    text = Base64Encode(data, inputLength);
    Check(text != nullptr);
    again = static_cast<int>(std::strlen(text));
    redecoded = Base64Decode(text, again);
    Check(redecoded != nullptr && again == inputLength && std::memcmp(redecoded, data, size) == 0);
    std::free(redecoded);
    std::free(text);
    return 0;
}
