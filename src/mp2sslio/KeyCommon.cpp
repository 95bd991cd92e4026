/*
 * Carries out two jobs the key classes share: a single RSA operation through OpenSSL's EVP
 * interface, and writing key text to a file. Both report through CStatus; an OpenSSL failure is
 * turned into text from the error queue, which is cleared first so that older errors do not show
 * up in it.
 */
#include "mp2sslio/KeyCommon.h"

#include <sys/stat.h>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <cstring>

#include "mp2iolib/FileDesc.h"
#include "mp2sslio/SSLLibrary.h"

CStatus RunRSAOperation(EVP_PKEY* key, CRSAOperation operation, const unsigned char* input, int inputLength,
                        unsigned char* output, int& outputLength, int padding) {
    outputLength = 0;
    if (input == nullptr || output == nullptr) return CStatus(7, "RSA: Null pointer passed");
    // A length below 1 means zero-terminated text: "abc" with length 0 is taken as 3 bytes. Binary
    // input can contain zero bytes, so its length must be given.
    if (inputLength < 1) inputLength = static_cast<int>(std::strlen(reinterpret_cast<const char*>(input)));
    ERR_clear_error();
    EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr);
    // Goes in as the room in `output` and comes back as the number of bytes written. With a
    // 2048-bit key it starts at 256; PKCS#1 padding takes at least 11 bytes, so at most 245 bytes
    // can be encrypted.
    size_t size = static_cast<size_t>(EVP_PKEY_get_size(key));
    bool ok = context != nullptr;
    switch (operation) {
    case CRSAOperation::kPrivateEncrypt:
        // A signature without digest is RSA_private_encrypt of the input.
        ok = ok && EVP_PKEY_sign_init(context) == 1 &&
             EVP_PKEY_CTX_set_rsa_padding(context, padding ? RSA_PKCS1_PADDING : RSA_NO_PADDING) > 0 &&
             EVP_PKEY_sign(context, output, &size, input, static_cast<size_t>(inputLength)) == 1;
        break;
    case CRSAOperation::kPublicDecrypt:
        ok = ok && EVP_PKEY_verify_recover_init(context) == 1 &&
             EVP_PKEY_CTX_set_rsa_padding(context, padding ? RSA_PKCS1_PADDING : RSA_NO_PADDING) > 0 &&
             EVP_PKEY_verify_recover(context, output, &size, input, static_cast<size_t>(inputLength)) == 1;
        break;
    case CRSAOperation::kPublicEncrypt:
        ok = ok && EVP_PKEY_encrypt_init(context) == 1 &&
             EVP_PKEY_CTX_set_rsa_padding(context, padding ? RSA_PKCS1_PADDING : RSA_NO_PADDING) > 0 &&
             EVP_PKEY_encrypt(context, output, &size, input, static_cast<size_t>(inputLength)) == 1;
        break;
    case CRSAOperation::kPrivateDecrypt:
        ok = ok && EVP_PKEY_decrypt_init(context) == 1 &&
             EVP_PKEY_CTX_set_rsa_padding(context, padding ? RSA_PKCS1_PADDING : RSA_NO_PADDING) > 0 &&
             EVP_PKEY_decrypt(context, output, &size, input, static_cast<size_t>(inputLength)) == 1;
        break;
    }
    EVP_PKEY_CTX_free(context);
    if (!ok) return CStatus(2, "%s", OpenSSLErrorText().CStr());
    outputLength = static_cast<int>(size);
    return CStatus(0);
}

CStatus WriteKeyFile(const char* path, const CBasicString& text, int mode, bool secret) {
    CFileDesc file;
    CStatus status = file.Open(path, kOpenWriteOnly | kOpenCreate | kOpenTruncate, mode);
    if (!status.IsOk()) return status;
    // An existing file keeps its mode on open; a key must not stay readable by others.
    if (secret && fchmod(file.Descriptor(), static_cast<mode_t>(mode)) != 0) {
        // Built before Close, which could change the errno that %m stands for.
        CStatus failed(2, "IOFileDesc: chmod(name=%s mode=0%03o) %m", path, mode);
        (void)file.Close();
        return failed;
    }
    int done = 0;
    // One Write may take only part of the text, so the loop goes on from `done`.
    while (done < text.Length()) {
        int count = 0;
        status = file.Write(text.CStr() + done, text.Length() - done, count, 0);
        if (!status.IsOk()) break;
        done += count;
    }
    // Closed after a failed write too; the write error is then the one returned, while a failed
    // close makes an otherwise complete write fail.
    CStatus closed = file.Close();
    if (!status.IsOk()) return status;
    return closed;
}
