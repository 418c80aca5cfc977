// PDF standard security, revision 2: RC4 with a 40-bit key. MD5 and RC4 are nettle's; the file
// identifier comes from getrandom. Casual protection only, kept for PDF 1.4 readers.
#include "writer/writer_internal.h"

#include <algorithm>
#include <nettle/arcfour.h>
#include <nettle/md5.h>

#include <cstdio>
#include <cstring>
#include <sys/random.h>

namespace {

// Derives the keys of an encrypted document from its passwords, encrypts buffers in place, and
// supplies the text of the encryption dictionary and file identifier. All of it shares one state:
// passwords are set first, the first use derives identifier and keys, and from then on they stay
// fixed until a reset.
constexpr size_t kMaxPassword = 63;
constexpr size_t kFileKeyLength = 5;
// The file key, then three bytes of object number and two of generation.
constexpr size_t kObjectKeyLength = kFileKeyLength + 5;

// Fills up short passwords, and is also the text encrypted to make the /U entry.
constexpr unsigned char kPadding[32] = {
    0x28, 0xBF, 0x4E, 0x5E, 0x4E, 0x75, 0x8A, 0x41, 0x64, 0x00, 0x4E, 0x56, 0xFF, 0xFA, 0x01, 0x08,
    0x2E, 0x2E, 0x00, 0xB6, 0xD0, 0x68, 0x3E, 0x80, 0x2F, 0x0C, 0xA9, 0xFE, 0x64, 0x53, 0x69, 0x7A};

struct SecurityState {
    bool on = false, derived = false;
    std::string owner, user;
    int32_t permissions = 0;
    unsigned char id[16] = {}, o[32] = {}, u[32] = {}, key[kFileKeyLength] = {};
    // Holds a whole MD5 digest, of which the first kObjectKeyLength bytes serve as the key.
    unsigned char objectKey[16] = {};
    // The object that objectKey was made for; 0 while there is none.
    int32_t keyObject = 0;
};
SecurityState Security;

std::string Hex(const unsigned char *bytes, size_t n) {
    std::string text;
    char digits[4];
    for (size_t i = 0; i < n; ++i) {
        snprintf(digits, sizeof digits, "%02x", bytes[i]);
        text += digits;
    }
    return text;
}

// Only the first 32 bytes of a password count. One of 5 bytes is followed by the first 27 of
// kPadding, an empty one gives all of kPadding.
void Pad(const std::string &password, unsigned char out[32]) {
    size_t n = std::min<size_t>(password.size(), 32);
    memcpy(out, password.data(), n);
    memcpy(out + n, kPadding, 32 - n);
}

} // namespace

// Works in place and keeps the length; the same call with the same key decrypts.
void RC4_Crypt(const unsigned char *key, size_t keyLength, unsigned char *bytes, size_t n) {
    arcfour_ctx context;
    arcfour_set_key(&context, keyLength, key);
    arcfour_crypt(&context, n, bytes, bytes);
}

void MD5_Buffer(const unsigned char *bytes, size_t length, unsigned char out[16]) {
    md5_ctx context;
    md5_init(&context);
    md5_update(&context, length, bytes);
    md5_digest(&context, 16, out);
}

bool PDFSec_On() {
    return Security.on;
}

void PDFSec_Reset() {
    Security = SecurityState();
}

void PDFSec_SetPasswords(const unsigned char *owner, int32_t ownerLength, const unsigned char *user,
                         int32_t userLength, int32_t permissions) {
    // Once keys exist, data may already be encrypted with them, so later passwords are ignored.
    if (Security.derived) return;
    Security.owner.assign((const char *)owner, std::min<size_t>(size_t(ownerLength), kMaxPassword));
    Security.user.assign((const char *)user, std::min<size_t>(size_t(userLength), kMaxPassword));
    Security.permissions = permissions;
    Security.on = true;
}

void PDFSec_ComputeEntries(const std::string &ownerPassword, const std::string &userPassword,
                           int32_t permissions, const unsigned char id[16], unsigned char o[32],
                           unsigned char u[32], unsigned char key[5]) {
    unsigned char owner[32], user[32], digest[16];
    // Without an owner password the user password takes its place.
    Pad(ownerPassword.empty() ? userPassword : ownerPassword, owner);
    Pad(userPassword, user);
    MD5_Buffer(owner, 32, digest);
    memcpy(o, user, 32);
    // /O is the padded user password encrypted under a key from the owner's.
    RC4_Crypt(digest, kFileKeyLength, o, 32);
    unsigned char input[84];
    memcpy(input, user, 32);
    // The file key depends on the finished /O, so this can't move above its encryption.
    memcpy(input + 32, o, 32);
    // Lowest byte first: permissions of -4 enter as FC FF FF FF.
    for (int i = 0; i < 4; ++i)
        input[64 + i] = uint8_t(uint32_t(permissions) >> (8 * i));
    memcpy(input + 68, id, 16);
    MD5_Buffer(input, sizeof input, digest);
    memcpy(key, digest, kFileKeyLength);
    memcpy(u, kPadding, 32);
    RC4_Crypt(key, kFileKeyLength, u, 32);
}

void PDFSec_DeriveKeys() {
    if (!Security.on || Security.derived) return;
    if (getrandom(Security.id, sizeof Security.id, 0) != ssize_t(sizeof Security.id)) {
        for (unsigned char &byte : Security.id)
            byte = uint8_t(rand());
    }
    PDFSec_ComputeEntries(Security.owner, Security.user, Security.permissions, Security.id,
                          Security.o, Security.u, Security.key);
    Security.derived = true;
}

// The length doesn't change, so a caller may write /Length beforehand. Each call starts the key
// stream anew, so a stream has to be passed whole, not in pieces.
void PDFSec_EncryptBuffer(int32_t object, unsigned char *bytes, size_t length) {
    if (!Security.on || length == 0) return;
    PDFSec_DeriveKeys();
    // Successive buffers of one object reuse its key.
    if (object != Security.keyObject || Security.keyObject == 0) {
        unsigned char input[kObjectKeyLength];
        memcpy(input, Security.key, kFileKeyLength);
        // Object 300 (0x12C) gives 2C 01 00.
        for (int i = 0; i < 3; ++i)
            input[kFileKeyLength + i] = uint8_t(uint32_t(object) >> (8 * i));
        // The generation is 0, matching the references written as "n 0 R".
        input[kFileKeyLength + 3] = input[kFileKeyLength + 4] = 0;
        MD5_Buffer(input, sizeof input, Security.objectKey);
        Security.keyObject = object;
    }
    RC4_Crypt(Security.objectKey, kObjectKeyLength, bytes, length);
}

std::string PDFSec_EncryptDictionary() {
    // /O and /U are filled only by the derivation, which may not have run if nothing was encrypted
    // yet.
    PDFSec_DeriveKeys();
    return "<<\n/Filter /Standard\n/R 2\n/O <" + Hex(Security.o, 32) + ">\n/U <" +
           Hex(Security.u, 32) + ">\n/P " + std::to_string(Security.permissions) +
           "\n/V 1\n/Length 40\n>>\n";
}

std::string PDFSec_FileID() {
    // Doesn't derive anything itself: the identifier is drawn in PDFSec_DeriveKeys, which has to
    // come first.
    return Hex(Security.id, sizeof Security.id);
}
