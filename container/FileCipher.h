// The per-command worker: encrypts, decrypts and wipes one file per call, and asks before an
// existing output is replaced. It holds no data; every call stands on its own.
#pragma once
#include <cstdint>

namespace qv {
class CipherBatch;
}

class FileCipher {
public:
    FileCipher() = default;
    virtual ~FileCipher() = default;

    // Both return 1 when the whole output was written and both files were closed, 0 after any
    // failure (already reported to the user through the message boxes). The key feeds both the
    // digest at the head of the container and the Blowfish key schedule; keyLength >= 1.
    // With syncToDevice the output (and, when it was created, its directory entry) is flushed
    // to the device before the call returns 1: callers that wipe the source afterwards ask for it.
    // batch: what the calls of one batch share (key tables, worker threads, buffers); without
    // one, the call makes its own.
    int EncryptFile(const char* sourcePath, const char* destinationPath, const unsigned char* key,
                    std::uint32_t keyLength, bool syncToDevice = false,
                    qv::CipherBatch* batch = nullptr);
    int DecryptFile(const char* sourcePath, const char* destinationPath, const unsigned char* key,
                    std::uint32_t keyLength, bool syncToDevice = false,
                    qv::CipherBatch* batch = nullptr);

    // The trailer byte for r = plain length mod 8 (0..7): 1 for a full last block, else 9 - r.
    static unsigned char TrailerByte(unsigned r);

    // Overwrites the file passes times with 0xAA, 0x55, 0x00 (each overwrite committed to the
    // device), then deletes it. Failures are reported inside.
    void WipeFile(const char* path, int passes);

    // 1 when nothing exists at path or the user agreed to replace it, 0 otherwise.
    int ConfirmOverwrite(const char* path);
};
