// SPDX-License-Identifier: MIT
#include "container/age/AgeCrypto.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/kdf.h>
#include <openssl/params.h>
#include <openssl/rand.h>

#include <cstdio>
#include <memory>
#include <string>

namespace qv::age {
namespace {

void* HeapAllocate(std::size_t n, const char*, int) { return UndumpableAllocate(n); }
void* HeapResize(void* p, std::size_t n, const char*, int) { return UndumpableResize(p, n); }
void HeapFree(void* p, const char*, int) { UndumpableFree(p); }

// libcrypto keeps copies of what it is given and works out in memory of its own: the password
// that scrypt is handed (even with its secure heap set up, which scrypt, HKDF and the ciphers do
// not use), a KDF's key, a cipher's key and state. All of its memory comes from the undumpable
// heap, which libcrypto accepts only before its first allocation: hence here, in the static
// initialiser that also starts it. Where it refuses (something allocated first), libcrypto keeps
// its own heap and the program works on.
// libcrypto is not torn down at exit: a derivation that nobody waits for any more (a signal
// ended the program's wait) may still be running on its thread as the program ends.
const bool kInitialised = [] {
    (void)CRYPTO_set_mem_functions(HeapAllocate, HeapResize, HeapFree);
    return OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr) == 1;
}();

// Both deleters let a context be freed on every return path, early failures included.
struct KdfDeleter {
    void operator()(EVP_KDF_CTX* p) const { EVP_KDF_CTX_free(p); }
};
struct CipherDeleter {
    void operator()(EVP_CIPHER_CTX* p) const { EVP_CIPHER_CTX_free(p); }
};

// Returns null when the fetch or the context fails. The fetched algorithm can be released at once
// because the context keeps its own reference to it.
std::unique_ptr<EVP_KDF_CTX, KdfDeleter> NewKdf(const char* name) {
    EVP_KDF* kdf = EVP_KDF_fetch(nullptr, name, nullptr);
    if (kdf == nullptr) return nullptr;
    std::unique_ptr<EVP_KDF_CTX, KdfDeleter> ctx(EVP_KDF_CTX_new(kdf));
    EVP_KDF_free(kdf);
    return ctx;
}

// Fetched on the first call and then shared by all threads; C++ makes the initialisation of a
// local static happen once. The result is kept even when it is null, which Aead checks.
const EVP_CIPHER* ChaCha() {
    static EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, "ChaCha20-Poly1305", nullptr);
    return cipher;
}

bool Aead(bool seal, const SecretBytes& key, const unsigned char nonce[kNonceBytes],
          const unsigned char* in, std::size_t n, unsigned char* out) {
    if (!seal && n < kTagBytes) return false;
    const std::size_t body = seal ? n : n - kTagBytes;
    if (body > static_cast<std::size_t>(INT32_MAX)) return false;
    std::unique_ptr<EVP_CIPHER_CTX, CipherDeleter> ctx(EVP_CIPHER_CTX_new());
    const EVP_CIPHER* cipher = ChaCha();
    if (!ctx || cipher == nullptr) return false;
    if (EVP_CipherInit_ex2(ctx.get(), cipher, key.data(), nonce, seal ? 1 : 0, nullptr) != 1)
        return false;
    int len = 0;
    if (body != 0 && EVP_CipherUpdate(ctx.get(), out, &len, in, static_cast<int>(body)) != 1)
        return false;
    if (seal) {
        if (EVP_CipherFinal_ex(ctx.get(), out + len, &len) != 1) return false;
        return EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_GET_TAG, kTagBytes, out + body) == 1;
    }
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_SET_TAG, kTagBytes,
                            const_cast<unsigned char*>(in + body)) != 1)
        return false;
    return EVP_CipherFinal_ex(ctx.get(), out + len, &len) == 1;
}

}  // namespace

std::uint64_t ScryptMemory(int logN) {
    (void)kInitialised;
    // The product is taken before the shift, so this is 1024 << logN: logN 18 gives 256 MiB.
    return std::uint64_t{128} * 8 << logN;
}

bool Scrypt(const unsigned char* password, std::size_t passwordLength, const unsigned char* salt,
            std::size_t saltLength, int logN, SecretBytes& out) {
    auto ctx = NewKdf("SCRYPT");
    if (!ctx || out.size() < kKeyBytes || logN < kLeastWorkFactor || logN > kGreatestWorkFactor) return false;
    std::uint64_t n = std::uint64_t{1} << logN;
    std::uint32_t r = 8, p = 1;
    // OpenSSL refuses more than 32 MiB unless told: its own figure is 128 * r * (N + p + 2).
    std::uint64_t maxmem = 128 * std::uint64_t{r} * (n + p + 2) + (std::uint64_t{1} << 20);
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_PASSWORD,
                                          const_cast<unsigned char*>(password), passwordLength),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, const_cast<unsigned char*>(salt),
                                          saltLength),
        OSSL_PARAM_construct_uint64(OSSL_KDF_PARAM_SCRYPT_N, &n),
        OSSL_PARAM_construct_uint32(OSSL_KDF_PARAM_SCRYPT_R, &r),
        OSSL_PARAM_construct_uint32(OSSL_KDF_PARAM_SCRYPT_P, &p),
        OSSL_PARAM_construct_uint64(OSSL_KDF_PARAM_SCRYPT_MAXMEM, &maxmem),
        OSSL_PARAM_construct_end(),
    };
    const bool ok = EVP_KDF_derive(ctx.get(), out.data(), kKeyBytes, params) == 1;
    ScrubStackBelow();  // (the last rounds left the key in libcrypto's locals)
    return ok;
}

bool Hkdf(const SecretBytes& key, std::size_t keyLength, const unsigned char* salt, std::size_t saltLength,
          const char* info, SecretBytes& out) {
    auto ctx = NewKdf("HKDF");
    if (!ctx || out.size() < kKeyBytes) return false;
    char digest[] = "SHA256";
    OSSL_PARAM params[5];
    int i = 0;
    params[i++] = OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0);
    params[i++] = OSSL_PARAM_construct_octet_string(
        OSSL_KDF_PARAM_KEY, const_cast<unsigned char*>(key.data()), keyLength);
    if (saltLength != 0)  // an empty salt is HMAC's key of zeros, OpenSSL's default
        params[i++] = OSSL_PARAM_construct_octet_string(
            OSSL_KDF_PARAM_SALT, const_cast<unsigned char*>(salt), saltLength);
    params[i++] = OSSL_PARAM_construct_octet_string(
        OSSL_KDF_PARAM_INFO, const_cast<char*>(info), std::char_traits<char>::length(info));
    params[i] = OSSL_PARAM_construct_end();
    const bool ok = EVP_KDF_derive(ctx.get(), out.data(), kKeyBytes, params) == 1;
    ScrubStackBelow();
    return ok;
}

bool HmacSha256(const SecretBytes& key, const unsigned char* data, std::size_t n, unsigned char mac[32]) {
    unsigned int length = 0;
    const bool ok = HMAC(EVP_sha256(), key.data(), static_cast<int>(kKeyBytes), data, n, mac, &length) != nullptr &&
                    length == 32;
    ScrubStackBelow();
    return ok;
}

bool SameBytes(const unsigned char* a, const unsigned char* b, std::size_t n) {
    return CRYPTO_memcmp(a, b, n) == 0;
}

bool Seal(const SecretBytes& key, const unsigned char nonce[kNonceBytes], const unsigned char* in,
          std::size_t n, unsigned char* out) {
    const bool ok = Aead(true, key, nonce, in, n, out);
    ScrubStackBelow();  // (the cipher's key schedule and Poly1305's key)
    return ok;
}

bool Open(const SecretBytes& key, const unsigned char nonce[kNonceBytes], const unsigned char* in,
          std::size_t n, unsigned char* out) {
    const bool ok = Aead(false, key, nonce, in, n, out);
    ScrubStackBelow();
    return ok;
}

bool RandomBytes(unsigned char* out, std::size_t n) {
    // RAND_bytes takes an int, so n must fit in one; any result but 1 is a failure.
    return RAND_bytes(out, static_cast<int>(n)) == 1;
}

std::uint64_t AvailableMemory() {
    std::FILE* file = std::fopen("/proc/meminfo", "re");
    if (file == nullptr) return UINT64_MAX;
    char line[256];
    std::uint64_t available = UINT64_MAX;
    while (std::fgets(line, sizeof line, file) != nullptr) {
        unsigned long long kib = 0;
        if (std::sscanf(line, "MemAvailable: %llu kB", &kib) == 1) {
            available = static_cast<std::uint64_t>(kib) * 1024;
            break;
        }
    }
    std::fclose(file);
    return available;
}

}  // namespace qv::age
