// The header lines maildelivery writes: the folded subject and the
// attachment's name parameters.

#include "MailMessage.h"
#include "mp2string/Base64.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// Splits at CRLF. Without a CRLF the whole text comes back as one line, so lines[0] exists even
// for an empty header; a CRLF at the very end would add an empty last line.
std::vector<std::string> Lines(const std::string& header) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (true) {
        const size_t end = header.find("\r\n", start);
        lines.push_back(header.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) return lines;
        start = end + 2;
    }
}

// Drops only the CRLF pairs and keeps the blank that opens a continuation line, so "a\r\n b"
// becomes "a b" and a fold at a blank is undone exactly.
std::string Unfolded(const std::string& header) {
    std::string out;
    for (const std::string& line : Lines(header)) out += line;
    return out;
}

// Checks lead bytes and the number of continuation bytes only; overlong forms are not looked for.
// The bytes E9 80 fail because the lead asks for three bytes and two are there. An empty text
// passes.
bool IsCompleteUtf8(const std::string& bytes) {
    for (size_t i = 0; i < bytes.size();) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        // The lead byte's top bits give the sequence length: F0 gives 4. A continuation byte such
        // as 9F in lead position gives 0, the sign of a text that starts in the middle of a
        // character.
        const size_t length = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
        if (length == 0 || i + length > bytes.size()) return false;
        for (size_t k = 1; k < length; ++k) {
            if ((static_cast<unsigned char>(bytes[i + k]) & 0xC0) != 0x80) return false;
        }
        i += length;
    }
    return true;
}

// The length goes in as the size of the encoded text and is read after the call as the number of
// decoded bytes, so the call must be finished before the string is built. The buffer is released
// with free, and a null result becomes an empty string.
std::string Base64Decoded(const std::string& text) {
    int length = static_cast<int>(text.size());
    std::unique_ptr<unsigned char, decltype(&std::free)> bytes(Base64Decode(text.c_str(), length), &std::free);
    return bytes ? std::string(reinterpret_cast<char*>(bytes.get()), length) : std::string();
}

std::string Repeat(const std::string& text, size_t count) {
    std::string out;
    for (size_t i = 0; i < count; ++i) out += text;
    return out;
}

struct SubjectCase {
    const char* name;
    std::string subject;
    bool encoded;  // sent as encoded words
};

void PrintTo(const SubjectCase& c, std::ostream* os) { *os << c.name; }

const SubjectCase kSubjectCases[] = {
    {"short_ascii", "Weekly report", false},
    {"long_ascii_folds_at_blanks", Repeat("Weekly traffic of the Tokyo firewall, ", 25), false},
    {"runs_of_blanks_kept", "A  subject   with" + Repeat(" many    blanks", 12), false},
    // One word longer than a line should be, but within 998: a long line.
    {"long_word_stays_ascii", "Report " + std::string(300, 'x') + " end", false},
    // A word too long for any line: only encoded words can carry it.
    {"word_longer_than_998", std::string(1200, 'y'), true},
    // Looks like an encoded word: sent encoded, so no reader decodes it.
    {"encoded_word_look_alike", "=?UTF-8?B?SGFja2Vk?= weekly", true},
    {"look_alike_inside", "Weekly =?ISO-8859-1?Q?x?=", true},
    {"line_break_injection", "Weekly\r\nBcc: someone@example.org", true},
    {"tab", "Weekly\treport", true},
    // About 3,910 characters of Japanese, as a long configured subject can be.
    {"long_japanese", Repeat("週次レポート東京とOsakaのファイアウォール", 180), true},
    {"four_byte_characters", Repeat("\xF0\x9F\x94\xA5 fire ", 60), true},
    {"empty", "", false},
};

class SubjectHeaderTest : public testing::TestWithParam<SubjectCase> {};

TEST_P(SubjectHeaderTest, FoldsAndEncodesSoThatReadersGetTheText) {
    const SubjectCase& c = GetParam();
    const std::string header = SubjectHeader(c.subject);
    const std::vector<std::string> lines = Lines(header);
    // Must hold before the prefix is cut below: "Subject: " is 9 characters, which is where the 9
    // in the substr calls comes from.
    ASSERT_EQ(lines[0].rfind("Subject: ", 0), 0u);
    for (size_t i = 0; i < lines.size(); ++i) {
        EXPECT_LE(lines[i].size(), 998u) << i;
        // Continuation lines start with a blank and are never blank only.
        if (i > 0) {
            EXPECT_EQ(lines[i][0], ' ') << i;
            EXPECT_NE(lines[i].find_first_not_of(' '), std::string::npos) << i;
        }
    }
    const std::string value = Unfolded(header).substr(9);
    if (!c.encoded) {
        EXPECT_EQ(value, c.subject);
        // Folded at blanks wherever a blank allows a line of 78.
        for (const std::string& line : lines) {
            // The search starts at 1 to pass over the blank that opens a continuation line. The
            // first line has a blank after its colon, so it may not exceed 78 at all: for the 300
            // x's the fold must come right after "Report", leaving a line of 301 characters with
            // no further blank.
            if (line.size() > 78) { EXPECT_EQ(line.find(' ', 1), std::string::npos) << line; }
        }
        return;
    }
    std::string decoded;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string word = lines[i].substr(i == 0 ? 9 : 1);
        EXPECT_LE(lines[i].size(), 78u) << i;
        EXPECT_LE(word.size(), 75u) << word;
        ASSERT_EQ(word.rfind("=?UTF-8?B?", 0), 0u) << word;
        ASSERT_EQ(word.substr(word.size() - 2), "?=") << word;
        // The prefix takes 10 characters and the "?=" 2, hence 12. A word of 75 has 63 left, of
        // which Base64 can use 60, or 45 bytes.
        const std::string bytes = Base64Decoded(word.substr(10, word.size() - 12));
        // Readers may decode each word on its own, so a character of several bytes must lie whole
        // within one word.
        EXPECT_TRUE(IsCompleteUtf8(bytes)) << "word " << i << " splits a character";
        decoded += bytes;
    }
    // The words are joined without a blank because readers drop the white space between
    // neighbouring encoded words.
    EXPECT_EQ(decoded, c.subject);
}

// The case name becomes part of the test name, so it must be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, SubjectHeaderTest, testing::ValuesIn(kSubjectCases),
                         [](const testing::TestParamInfo<SubjectCase>& info) { return info.param.name; });

// The parameters of one header line: plain ones as they stand (quoted text
// unescaped), RFC 2231 ones (attr*, attr*0*, attr*1*, ...) joined and
// percent-decoded under "attr*".
std::map<std::string, std::string> Parameters(const std::string& header) {
    std::map<std::string, std::string> out;
    const std::string text = Unfolded(header);
    size_t at = text.find(';');
    while (at != std::string::npos) {
        size_t start = text.find_first_not_of(' ', at + 1);
        const size_t equals = text.find('=', start);
        const std::string attribute = text.substr(start, equals - start);
        std::string value;
        size_t i = equals + 1;
        // Inside quotes a semicolon is ordinary text, and a backslash is skipped so that the
        // character after it is taken as it stands, even a quote.
        if (text[i] == '"') {
            for (++i; i < text.size() && text[i] != '"'; ++i) {
                if (text[i] == '\\') ++i;
                value += text[i];
            }
            ++i;
        } else {
            while (i < text.size() && text[i] != ';') value += text[i++];
        }
        at = text.find(';', i);
        const size_t star = attribute.find('*');
        if (star == std::string::npos) {
            out[attribute] = value;
            continue;
        }
        if (value.rfind("UTF-8''", 0) == 0) value = value.substr(7);
        std::string decoded;
        for (size_t k = 0; k < value.size(); ++k) {
            if (value[k] == '%' && k + 2 < value.size()) {
                decoded += static_cast<char>(std::stoi(value.substr(k + 1, 2), nullptr, 16));
                k += 2;
            } else {
                decoded += value[k];
            }
        }
        // The pieces are appended in the order they appear, not by their number: filename*0* and
        // filename*1* both go to the key "filename*". The plain "filename" keeps its own key, so
        // both forms can be checked.
        out[attribute.substr(0, star) + "*"] += decoded;
    }
    return out;
}

struct NameCase {
    const char* name;
    std::string fileName;
    std::string fallback;
    bool extended;  // has the RFC 2231 form
};

void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }

// The fallback has one underscore for each replaced character, not for each byte: 12 characters
// repeated 8 times give 96. The control character's literal is split because \x01b would be read
// as one hex escape.
const NameCase kNameCases[] = {
    {"report_name", "Report_2016_05_03_14_07_09.pdf", "Report_2016_05_03_14_07_09.pdf", false},
    {"quote_and_backslash", "a \"b\" \\c.pdf", "a \"b\" \\c.pdf", false},
    {"german", "Bericht Größe.pdf", "Bericht Gr__e.pdf", true},
    {"japanese", "週報.pdf", "__.pdf", true},
    {"long_japanese", Repeat("東京ファイアウォール週報", 8) + ".pdf", std::string(96, '_') + ".pdf", true},
    {"control_character", "a\x01" "b.pdf", "a_b.pdf", true},
};

class AttachmentHeadersTest : public testing::TestWithParam<NameCase> {};

TEST_P(AttachmentHeadersTest, NameInAsciiAndInRfc2231Form) {
    const NameCase& c = GetParam();
    const std::vector<std::string> headers = AttachmentHeaders(c.fileName);
    ASSERT_EQ(headers.size(), 2u);
    ASSERT_EQ(headers[0].rfind("Content-Type: application/pdf;", 0), 0u);
    ASSERT_EQ(headers[1].rfind("Content-Disposition: attachment;", 0), 0u);
    const char* const attributes[] = {"name", "filename"};
    for (int i = 0; i < 2; ++i) {
        for (const std::string& line : Lines(headers[i])) {
            // A quoted text cannot be folded: only its line may be longer.
            EXPECT_LE(line.size(), line.find("=\"") != std::string::npos ? 998u : 78u) << line;
            for (unsigned char ch : line) EXPECT_TRUE(ch >= 0x20 && ch < 0x7f) << line;
        }
        const std::map<std::string, std::string> parameters = Parameters(headers[i]);
        const std::string attribute = attributes[i];
        EXPECT_EQ(parameters.at(attribute), c.fallback) << headers[i];
        if (c.extended) {
            EXPECT_EQ(parameters.at(attribute + "*"), c.fileName) << headers[i];
        } else {
            EXPECT_EQ(parameters.count(attribute + "*"), 0u) << headers[i];
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, AttachmentHeadersTest, testing::ValuesIn(kNameCases),
                         [](const testing::TestParamInfo<NameCase>& info) { return info.param.name; });

// Compares the whole header lines, which also fixes the spacing and quoting that the parsed
// comparison above cannot see.
TEST(AttachmentHeaders, PlainNameKeepsTheUsualForm) {
    EXPECT_EQ(AttachmentHeaders("Report_2016_05_03_14_07_09.pdf"),
              (std::vector<std::string>{"Content-Type: application/pdf; name=\"Report_2016_05_03_14_07_09.pdf\"",
                                        "Content-Disposition: attachment; filename=\"Report_2016_05_03_14_07_09.pdf\""}));
}

}  // namespace
