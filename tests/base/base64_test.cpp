/*
 * Pins down the Base64 functions with tables of edge cases, then with round trips of random
 * buffers. Both helpers own the buffer they are given, release it with free and return a
 * std::string. The decoder's length argument works both ways: it takes the number of characters to
 * examine and returns the number of bytes decoded, which lets results with embedded zero bytes
 * compare correctly.
 */
#include "mp2string/Base64.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>

namespace {

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};

// Decodes `length` characters of `text`; the buffer's extra byte must be 0.
std::string Decode(const std::string& text, int length) {
    // Overwritten by the call with the decoded size, which also locates the terminating 0 checked
    // below.
    int n = length;
    std::unique_ptr<unsigned char, FreeDeleter> out(Base64Decode(text.c_str(), n));
    EXPECT_NE(out, nullptr);
    if (!out) return "<null>";
    EXPECT_EQ(out.get()[n], 0);
    return std::string(reinterpret_cast<const char*>(out.get()), static_cast<size_t>(n));
}

// The result is read up to its terminating 0, as the encoder reports no length.
std::string Encode(const std::string& bytes) {
    std::unique_ptr<char, FreeDeleter> out(Base64Encode(bytes.data(), static_cast<int>(bytes.size())));
    EXPECT_NE(out, nullptr);
    return out ? out.get() : "<null>";
}

TEST(Base64, Decode) {
    // A leftover group yields the whole bytes its bits fill. In "QUJD\r\nRA==" the first 8
    // characters end with "RA", 12 bits and so one byte, "D"; the first 7 end with "R", 6 bits and
    // so none.
    const struct {
        std::string text;
        int length;  // -1: the whole text
        std::string expected;
    } cases[] = {
        {"QUJD", -1, "ABC"},
        {"QUI=", -1, "AB"},
        {"QQ==", -1, "A"},
        {"Q", -1, ""},
        {"=QUJD", -1, ""},
        {"QUJD\r\nRA==", -1, "ABCD"},
        {"QUJD\r\nRA==", 4, "ABC"},      // only the examined characters count
        {"QUJD\r\nRA==", 8, "ABCD"},     // "RA" alone still yields one byte
        {"QUJD\r\nRA==", 7, "ABC"},      // a single leftover character yields nothing
        {"QU JD", -1, "ABC"},            // blanks are skipped inside a group
        {"QUJD=QUJD", -1, "ABC"},        // "=" after a decoded character ends the text
        {" =QUJD", -1, "ABC"},           // "=" after a skipped character is skipped
        {"QQ\r\n==", -1, "A"},
        {"Zm9vYmFy", -1, "foobar"},
        {"Zm9vYg", -1, "foob"},          // no padding needed
        {"////", -1, "\xFF\xFF\xFF"},
        {"+/+/", -1, "\xFB\xFF\xBF"},
        {"", -1, ""},
        {"QUJD", 0, ""},
        {"QUJD", -5, ""},                // a negative length examines nothing
        {"*&%$", -1, ""},
    };
    for (const auto& c : cases) {
        // Only -1 is replaced by the text's size; 0 and -5 reach the decoder as they are.
        const int length = c.length == -1 ? static_cast<int>(c.text.size()) : c.length;
        EXPECT_EQ(Decode(c.text, length), c.expected) << c.text << " / " << c.length;
    }
    // Null text still yields a buffer to free, and the length drops from 4 to 0.
    int length = 4;
    std::unique_ptr<unsigned char, FreeDeleter> out(Base64Decode(nullptr, length));
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(length, 0);
}

TEST(Base64, Encode) {
    // A line break follows each 76 characters made of complete groups, even at the very end: 57
    // bytes are 19 groups of 3, thus 76 characters and a break. 56 bytes are 18 groups (72
    // characters) plus a padded group, which also makes 76 but adds no break.
    const struct {
        std::string bytes;
        std::string expected;
    } cases[] = {
        {"", ""},
        {"A", "QQ=="},
        {"AB", "QUI="},
        {"ABC", "QUJD"},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foobar", "Zm9vYmFy"},
        {std::string("\0\xFF\xFE", 3), "AP/+"},
        {std::string(57, '\0'), std::string(76, 'A') + "\r\n"},
        {std::string(58, '\0'), std::string(76, 'A') + "\r\nAA=="},
        {std::string(59, '\0'), std::string(76, 'A') + "\r\nAAA="},
        {std::string(60, '\0'), std::string(76, 'A') + "\r\nAAAA"},
        {std::string(114, '\0'), std::string(76, 'A') + "\r\n" + std::string(76, 'A') + "\r\n"},
        {std::string(55, '\0'), std::string(72, 'A') + "AA=="},
        {std::string(56, '\0'), std::string(72, 'A') + "AAA="},  // 76 characters, yet no line break after the final group
    };
    for (const auto& c : cases) EXPECT_EQ(Encode(c.bytes), c.expected) << c.bytes.size() << " bytes";

    std::unique_ptr<char, FreeDeleter> none(Base64Encode(nullptr, 5));
    ASSERT_NE(none, nullptr);
    EXPECT_STREQ(none.get(), "");
}

TEST(Base64, RoundTripsRandomBuffers) {
    // The fixed seed makes a failure repeatable. Sizes 0 to 199 come in order, covering each
    // remainder of 3 and the line ends at 57, 114 and 171 bytes; later sizes are random, up to
    // 4096.
    std::mt19937 rng(4096);
    for (int i = 0; i < 600; ++i) {
        const size_t size = i < 200 ? static_cast<size_t>(i) : rng() % 4097;
        std::string bytes(size, '\0');
        for (char& b : bytes) b = static_cast<char>(rng());
        const std::string text = Encode(bytes);
        // Lines hold at most 76 characters.
        size_t lineStart = 0;
        // Each break must lie exactly 76 characters after the previous line's start. When the text
        // ends with a break, lineStart equals its size and the rest checked below is 0.
        for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", lineStart)) {
            ASSERT_EQ(at - lineStart, 76u) << size;
            lineStart = at + 2;
        }
        ASSERT_LE(text.size() - lineStart, 76u);
        ASSERT_EQ(text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=\r\n"),
                  std::string::npos);
        ASSERT_EQ(Decode(text, static_cast<int>(text.size())), bytes) << size << " bytes";
    }
}

}  // namespace
