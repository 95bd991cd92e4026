/*
 * Reads and writes PEM blocks held in memory. Reading goes from ReadPEMObject through
 * ReadPEMBlock, which splits the text into label, header and decoded bytes, to OpenSSL's
 * decryption when there is a header, and then to the caller's decoder. Writing goes from
 * WritePEMObject, which encrypts if asked, to WritePEMBlock. Readers leave the reason of a failure
 * on OpenSSL's error queue, writers return it as a CStatus.
 */
#include "mp2sslio/PEM.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>

#include <cctype>
#include <cstring>
#include <string>
#include <string_view>

#include "mp2sslio/SSLLibrary.h"

void CPKeyFree::operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }

namespace {

constexpr size_t kMaxLineLength = 254;
constexpr size_t kDataLineLength = 64;
constexpr int kEncodeChunk = 5120;

// Takes the next line (without its end), cut at kMaxLineLength and with
// trailing white space removed. False at the end of the text.
bool NextLine(const char*& cursor, std::string& line) {
    if (*cursor == '\0') return false;
    const char* end = std::strchr(cursor, '\n');
    const size_t length = end != nullptr ? static_cast<size_t>(end - cursor) : std::strlen(cursor);
    // The rest of a longer line is dropped, since the cursor moves past the whole line. Stripping
    // white space also removes the carriage return of CRLF text.
    line.assign(cursor, length < kMaxLineLength ? length : kMaxLineLength);
    cursor = end != nullptr ? end + 1 : cursor + length;
    while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back())) != 0) line.pop_back();
    return true;
}

bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

bool DecodeBase64(const std::string& text, std::vector<unsigned char>& out) {
    EVP_ENCODE_CTX* context = EVP_ENCODE_CTX_new();
    if (context == nullptr) {
        ERR_raise(ERR_LIB_PEM, ERR_R_MALLOC_FAILURE);
        return false;
    }
    // Room for 3 bytes per 4 characters plus one spare group: 64 characters reserve 51 bytes and
    // decode to at most 48. The vector is cut to the real length at the end.
    out.resize(text.size() / 4 * 3 + 3);
    EVP_DecodeInit(context);
    int length = 0;
    int finalLength = 0;
    // EVP_DecodeUpdate returns 0, not an error, once it has seen the end of the data, so only
    // negative results count as failures.
    bool ok = EVP_DecodeUpdate(context, out.data(), &length, reinterpret_cast<const unsigned char*>(text.data()),
                               static_cast<int>(text.size())) >= 0 &&
              EVP_DecodeFinal(context, out.data() + length, &finalLength) >= 0;
    EVP_ENCODE_CTX_free(context);
    if (!ok) {
        ERR_raise(ERR_LIB_PEM, PEM_R_BAD_BASE64_DECODE);
        return false;
    }
    out.resize(static_cast<size_t>(length + finalLength));
    return true;
}

// `block` is the label found in the text, `wanted` the one asked for. The relation has a
// direction: a CERTIFICATE block serves for PKCS7, but not the reverse.
struct CNamePair {
    const char* block;
    const char* wanted;
};

constexpr CNamePair kEquivalentNames[] = {
    {"ENCRYPTED PRIVATE KEY", "ANY PRIVATE KEY"},
    {"PRIVATE KEY", "ANY PRIVATE KEY"},
    {"RSA PRIVATE KEY", "ANY PRIVATE KEY"},
    {"DSA PRIVATE KEY", "ANY PRIVATE KEY"},
    {"X509 CERTIFICATE", "CERTIFICATE"},
    {"NEW CERTIFICATE REQUEST", "CERTIFICATE REQUEST"},
    {"CERTIFICATE", "TRUSTED CERTIFICATE"},
    {"X509 CERTIFICATE", "TRUSTED CERTIFICATE"},
    {"CERTIFICATE", "PKCS7"},
};

}  // namespace

// The name is filled in last, so it stays empty when the block is bad. `text` moves forward in
// that case as well.
bool ReadPEMBlock(const char*& text, CPEMBlock& block) {
    block.name.Empty();
    block.header.Empty();
    block.data.clear();
    std::string line;
    std::string name;
    for (;;) {
        if (!NextLine(text, line)) {
            ERR_raise(ERR_LIB_PEM, PEM_R_NO_START_LINE);
            return false;
        }
        // The prefix has 11 characters and the closing dashes 5, so more than 16 means a label
        // that is not empty. "-----BEGIN PUBLIC KEY-----" has 26, which leaves 10 for the label.
        if (line.size() > 16 && StartsWith(line, "-----BEGIN ") && line.compare(line.size() - 5, 5, "-----") == 0) {
            name = line.substr(11, line.size() - 16);
            break;
        }
    }
    const std::string endLine = "-----END " + name + "-----";

    std::string lines;   // header lines, or the data when there is no header
    std::string base64;  // data after the header
    bool ended = false;
    // Whether these lines are header or data shows only at their end: an empty line makes them the
    // header, an END line makes them the data.
    for (;;) {
        if (!NextLine(text, line)) {
            ERR_raise(ERR_LIB_PEM, PEM_R_BAD_END_LINE);
            return false;
        }
        if (line.empty()) break;
        if (StartsWith(line, "-----END ")) {
            // No header: what was read is the data.
            base64.swap(lines);
            ended = true;
            break;
        }
        lines += line;
        lines += '\n';
    }
    if (!ended) {
        block.header = lines.c_str();
        for (;;) {
            if (!NextLine(text, line)) {
                ERR_raise(ERR_LIB_PEM, PEM_R_BAD_END_LINE);
                return false;
            }
            if (StartsWith(line, "-----END ")) break;
            if (line.size() > kDataLineLength) {
                ERR_raise(ERR_LIB_PEM, PEM_R_BAD_END_LINE);
                return false;
            }
            base64 += line;
            // A last data line of exactly 64 characters is followed directly by the END line,
            // which the test above catches; after a shorter one the END line is fetched here. In
            // both cases `line` holds it for the comparison below.
            if (line.size() < kDataLineLength) {
                // The first short line is the last one of the data.
                if (!NextLine(text, line)) line.clear();
                break;
            }
        }
    } else {
        std::string joined;
        for (char c : base64) {
            if (c != '\n') joined += c;
        }
        base64.swap(joined);
    }
    if (line != endLine) {
        ERR_raise(ERR_LIB_PEM, PEM_R_BAD_END_LINE);
        return false;
    }
    if (!DecodeBase64(base64, block.data)) return false;
    block.name = name.c_str();
    return true;
}

// The block is built in `text` and appended at the end, so a failure leaves `out` as it was.
CStatus WritePEMBlock(CBasicString& out, const char* name, const char* header, const unsigned char* bytes, int length) {
    if (length < 0 || (bytes == nullptr && length > 0)) return CStatus(7, "PEM: bad data for %s", name);
    EVP_ENCODE_CTX* context = EVP_ENCODE_CTX_new();
    if (context == nullptr) return CStatus(4, "PEM: out of memory");
    // 64 characters per 48 bytes plus a line end each, for one chunk.
    std::string encoded(static_cast<size_t>((kEncodeChunk / 48 + 2) * 65 + 1), '\0');
    CBasicString text;
    text.Format("-----BEGIN %s-----\n", name);
    if (header != nullptr && *header != '\0') {
        text += header;
        if (header[std::strlen(header) - 1] != '\n') text += "\n";
        text += "\n";
    }
    EVP_EncodeInit(context);
    // A chunk need not be a multiple of 48: the first 5120 bytes give 106 full lines, and the
    // context holds the other 32 bytes for the next call. EVP_EncodeFinal writes what is left as
    // the last, shorter line.
    for (int done = 0; done < length; done += kEncodeChunk) {
        const int piece = length - done < kEncodeChunk ? length - done : kEncodeChunk;
        int produced = 0;
        if (EVP_EncodeUpdate(context, reinterpret_cast<unsigned char*>(encoded.data()), &produced, bytes + done, piece) != 1) {
            EVP_ENCODE_CTX_free(context);
            return CStatus(4, "PEM: out of memory");
        }
        encoded[static_cast<size_t>(produced)] = '\0';
        text += encoded.c_str();
    }
    int produced = 0;
    EVP_EncodeFinal(context, reinterpret_cast<unsigned char*>(encoded.data()), &produced);
    encoded[static_cast<size_t>(produced)] = '\0';
    text += encoded.c_str();
    EVP_ENCODE_CTX_free(context);
    CBasicString end;
    end.Format("-----END %s-----\n", name);
    text += end;
    out += text;
    return CStatus(0);
}

CStatus WritePEMObject(CBasicString& out, const char* name, const unsigned char* der, int length, const char* cipherName,
                       const char* passPhrase) {
    // Encryption needs both a cipher and a pass phrase; if one of them is absent, the bytes are
    // written in the clear.
    if (cipherName == nullptr || *cipherName == '\0' || passPhrase == nullptr || *passPhrase == '\0') {
        return WritePEMBlock(out, name, nullptr, der, length);
    }
    ERR_clear_error();
    EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, cipherName, nullptr);
    if (cipher == nullptr) {
        ERR_clear_error();
        return CStatus(2, "Unknown cipher %s", cipherName);
    }
    const int ivLength = EVP_CIPHER_get_iv_length(cipher);
    const int blockSize = EVP_CIPHER_get_block_size(cipher);
    unsigned char iv[EVP_MAX_IV_LENGTH];
    unsigned char key[EVP_MAX_KEY_LENGTH];
    // Padding can add up to one block: 100 bytes with 16-byte blocks become 112.
    std::vector<unsigned char> encrypted(static_cast<size_t>(length + blockSize + 1));
    int encryptedLength = 0;
    int finalLength = 0;
    // The IV doubles as salt, and EVP_BytesToKey reads 8 bytes of it, so a cipher with a shorter
    // IV is refused and reported as unknown below.
    bool ok = ivLength >= PKCS5_SALT_LEN && ivLength <= EVP_MAX_IV_LENGTH && RAND_bytes(iv, ivLength) == 1 &&
              EVP_BytesToKey(cipher, EVP_md5(), iv, reinterpret_cast<const unsigned char*>(passPhrase),
                             static_cast<int>(std::strlen(passPhrase)), 1, key, nullptr) > 0;
    EVP_CIPHER_CTX* context = ok ? EVP_CIPHER_CTX_new() : nullptr;
    ok = context != nullptr && EVP_EncryptInit_ex(context, cipher, nullptr, key, iv) == 1 &&
         EVP_EncryptUpdate(context, encrypted.data(), &encryptedLength, der, length) == 1 &&
         EVP_EncryptFinal_ex(context, encrypted.data() + encryptedLength, &finalLength) == 1;
    EVP_CIPHER_CTX_free(context);
    OPENSSL_cleanse(key, sizeof key);
    if (!ok) {
        EVP_CIPHER_free(cipher);
        if (ivLength < PKCS5_SALT_LEN) return CStatus(2, "Unknown cipher %s", cipherName);
        return CStatus(2, "%s", OpenSSLErrorText().CStr());
    }
    // PEM_get_EVP_CIPHER_INFO expects Proc-Type first and then DEK-Info with the cipher name, a
    // comma and the IV in hex; a 16-byte IV gives 32 digits.
    CBasicString header("Proc-Type: 4,ENCRYPTED\nDEK-Info: ");
    for (const char* c = cipherName; *c != '\0'; ++c) {
        const char upper[2] = {static_cast<char>(std::toupper(static_cast<unsigned char>(*c))), '\0'};
        header += upper;
    }
    header += ",";
    for (int i = 0; i < ivLength; ++i) {
        CBasicString hex("%02X", iv[i]);
        header += hex;
    }
    header += "\n";
    EVP_CIPHER_free(cipher);
    return WritePEMBlock(out, name, header.CStr(), encrypted.data(), encryptedLength + finalLength);
}

bool PEMTypeMatches(const char* blockName, const char* wantedName) {
    if (std::strcmp(blockName, wantedName) == 0) return true;
    for (const CNamePair& pair : kEquivalentNames) {
        if (std::strcmp(blockName, pair.block) == 0 && std::strcmp(wantedName, pair.wanted) == 0) return true;
    }
    return false;
}

CPKey ReadPEMObject(PEMDecoder decoder, const char* wantedName, const char* text, const char* passPhrase) {
    const char* cursor = text != nullptr ? text : "";
    CPEMBlock block;
    for (;;) {
        if (!ReadPEMBlock(cursor, block)) {
            // Only running out of BEGIN lines is rewritten to say what was wanted. A damaged
            // block, even one of another type, ends the search with its own error.
            if (ERR_GET_REASON(ERR_peek_last_error()) == PEM_R_NO_START_LINE) {
                ERR_clear_error();
                ERR_raise_data(ERR_LIB_PEM, PEM_R_NO_START_LINE, "Expecting: %s", wantedName);
            }
            return CPKey();
        }
        if (PEMTypeMatches(block.name.CStr(), wantedName)) break;
    }
    long length = static_cast<long>(block.data.size());
    if (!block.header.IsEmpty()) {
        std::string header(block.header.CStr());
        EVP_CIPHER_INFO info;
        if (PEM_get_EVP_CIPHER_INFO(header.data(), &info) != 1) return CPKey();
        // Decrypts in place and sets `length` to the size of the plain bytes, so the decoder must
        // be given `length` and not the vector's size.
        if (PEM_do_header(&info, block.data.data(), &length, PEMPassphraseCopy,
                          const_cast<char*>(passPhrase != nullptr ? passPhrase : "")) != 1) {
            OPENSSL_cleanse(block.data.data(), block.data.size());
            return CPKey();
        }
    }
    CPKey key = decoder(block.name.CStr(), block.data.data(), length, passPhrase);
    if (!key && ERR_peek_error() == 0) ERR_raise(ERR_LIB_PEM, ERR_R_ASN1_LIB);
    // The buffer can hold decrypted key bytes, so it is wiped over its whole size.
    OPENSSL_cleanse(block.data.data(), block.data.size());
    return key;
}

int PEMPassphraseCopy(char* buffer, int size, int /*rwflag*/, void* userData) {
    if (buffer == nullptr || size < 1) return 0;
    const char* passPhrase = static_cast<const char*>(userData);
    int length = passPhrase != nullptr ? static_cast<int>(std::strlen(passPhrase)) : 0;
    // Leaves room for the terminator: with size 1024, a pass phrase of 2000 characters is cut to
    // 1023.
    if (length > size - 1) length = size - 1;
    if (length > 0) std::memcpy(buffer, passPhrase, static_cast<size_t>(length));
    buffer[length] = '\0';
    return length;
}
