// SPDX-License-Identifier: MIT
// Blowfish (64-bit blocks, 16 rounds) behind an abstract 8-byte block interface. Blocks are read
// as two big-endian 32-bit words; every block is independent (no chaining).
#pragma once
#include <cstddef>
#include <cstdint>

// An array of 32-bit words in memory for secrets (qv::AllocateSecret): kept out of swap where
// the system allows, zero-filled before it is freed.
class SecureWordArray {
public:
    explicit SecureWordArray(std::uint32_t count);  // storage left uninitialised
    SecureWordArray(const SecureWordArray& other);  // a copy of the words in storage of its own
    ~SecureWordArray();
    SecureWordArray& operator=(const SecureWordArray&) = delete;

    const std::uint32_t* Data() const { return words; }
    std::uint32_t* Data() { return words; }
    std::uint32_t Count() const { return count; }

private:
    std::uint32_t count;
    std::uint32_t* words;
};

// The ways ProcessBlocks runs: the scalar code (several blocks interleaved), or the vector units
// of x86-64: S-box gathers from the cipher's tables with AVX2 (8 blocks to a register pair) or
// AVX-512 (16), or AVX-512 VBMI byte permutes on 64 blocks cut into bytes. Every form gives the
// same bytes.
enum class BlowfishForm { Scalar, Avx2, Avx512, Avx512Vbmi };

class BlockCipher {
public:
    virtual ~BlockCipher() = default;
    virtual void ProcessBlock(const unsigned char* input, unsigned char* output) = 0;
    virtual void ProcessBlockInPlace(unsigned char* block) = 0;
    virtual unsigned BlockSize() const = 0;
};

class BlowfishCipher : public BlockCipher {
public:
    // direction 1: decryption; any other value: encryption. keyLength >= 1; only the first
    // 72 bytes are used, shorter keys repeat.
    BlowfishCipher(const unsigned char* key, std::uint32_t keyLength, int direction);
    // A cipher with the same tables, without running the key schedule again.
    BlowfishCipher(const BlowfishCipher& other) = default;
    BlowfishCipher& operator=(const BlowfishCipher&) = delete;
    ~BlowfishCipher() override = default;

    void ProcessBlock(const unsigned char* input, unsigned char* output) override;
    void ProcessBlockInPlace(unsigned char* block) override;
    unsigned BlockSize() const override { return 8; }

    // Transforms count consecutive 8-byte blocks in place, several in flight at once. The result
    // equals ProcessBlockInPlace on each block in turn. It only reads the cipher, so several
    // threads may run it on one cipher at once (on separate blocks).
    void ProcessBlocks(unsigned char* data, std::size_t count) const;
    // ProcessBlocks in the given form; a form this processor lacks runs as the scalar code. For
    // tests and benchmarks that compare the forms.
    void ProcessBlocksAs(BlowfishForm form, unsigned char* data, std::size_t count) const;

    // Whether this processor (and build) runs the form. Scalar always does.
    static bool FormAvailable(BlowfishForm form);
    // The form ProcessBlocks uses, chosen once at its first use: the fastest this processor has
    // (the byte-sliced one, else the scalar code). QV_BLOWFISH_FORM=scalar, avx2, avx512 or
    // avx512vbmi in the environment asks for another (a form the processor lacks is never taken;
    // an unknown value is ignored).
    static BlowfishForm ActiveForm();
    // "AVX-512 VBMI, 64 blocks byte-sliced", "AVX-512, 16 blocks a register pair", "AVX2, 8
    // blocks a register pair", or for the scalar code "interleaved N" (N blocks in flight) or
    // "one block at a time".
    static const char* FormName(BlowfishForm form);
    // How ProcessBlocks works here, for version texts: FormName(ActiveForm()).
    static const char* KernelName();

    const SecureWordArray& PArray() const { return pArray; }
    const SecureWordArray& SBoxes() const { return sBoxes; }

protected:
    // The 16 rounds on two native words; out may alias in.
    void EncipherWords(const std::uint32_t in[2], std::uint32_t out[2]) const;

private:
    SecureWordArray pArray;  // 18 words
    SecureWordArray sBoxes;  // 4 x 256 words
};

class BlowfishEncryptor : public BlowfishCipher {
public:
    BlowfishEncryptor(const unsigned char* key, std::uint32_t keyLength)
        : BlowfishCipher(key, keyLength, 0) {}
    ~BlowfishEncryptor() override = default;
};

class BlowfishDecryptor : public BlowfishCipher {
public:
    BlowfishDecryptor(const unsigned char* key, std::uint32_t keyLength)
        : BlowfishCipher(key, keyLength, 1) {}
    ~BlowfishDecryptor() override = default;
};
