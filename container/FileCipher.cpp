// The container: a 16-byte MD5 digest of the key, the file in independent Blowfish blocks, and a
// trailer byte telling how much of the last block belongs to the file.
#include "container/FileCipher.h"

#include <cerrno>
#include <cstring>
#include <optional>

#include "container/BlockPipeline.h"
#include "container/CipherBatch.h"
#include "container/ContainerTexts.h"
#include "container/CoreTestHooks.h"
#include "crypto/Blowfish.h"
#include "platform/base/CFile.h"
#include "platform/base/CString.h"
#include "platform/base/ErrorText.h"
#include "platform/base/FileSystem.h"
#include "platform/base/Interruption.h"
#include "platform/base/MessageBox.h"
#include "platform/base/Scrub.h"
#include "platform/base/StagedFile.h"

namespace qv::hooks {
void (*afterOutputSync)(const char*, bool) = nullptr;
void (*beforeMainRead)(unsigned) = nullptr;
}  // namespace qv::hooks

namespace {

constexpr unsigned kBlock = 8;
constexpr std::uint64_t kLimit = std::uint64_t{1} << 32;  // lengths are 32-bit in the format

using qv::texts::kDecryptFailed;
using qv::texts::kEncryptFailed;
using qv::texts::kOpenFailed;
using qv::texts::kOpenFailedShort;
using qv::texts::kTooLarge;
using qv::texts::kWrongPassword;

// Work done ahead of its turn reports nothing: the calling thread does it again in its turn.
thread_local bool t_quiet = false;

struct QuietWhile {
    explicit QuietWhile(bool quiet) : previous(t_quiet) { t_quiet = quiet; }
    ~QuietWhile() { t_quiet = previous; }
    bool previous;
};

void Show(const CString& message) {
    if (!t_quiet) MessageBoxA(nullptr, message, nullptr, MB_OK);
}

void ShowPath(const char* format, const char* path) {
    CString message;
    message.Format(format, path);
    Show(message);
}

// A file error with a cause is reported; one with cause none passes in silence.
void ReportFileError(const char* format, const char* path, const CFileException& e) {
    if (e.m_cause <= CFileException::none) return;
    CString message;
    message.Format(format, path, qv::ErrorText(e.m_lOsError).c_str());
    Show(message);
}

// A sync where the options or a replaced file ask for one, the rename (or link), and the
// folder's sync when a wipe is to follow.
void PlaceOutput(qv::StagedFile& output, const char* destinationPath, const qv::OutputOptions& options) {
    if (options.syncToDevice || (options.mayReplace && output.FinalExists())) {
        output.File().Flush();
        if (qv::hooks::afterOutputSync) qv::hooks::afterOutputSync(destinationPath, false);
    }
    output.Commit();
    if (options.syncToDevice) {
        const int error = output.SyncFolder();
        if (error != 0) throw CFileException::FromOsError(error);
        if (qv::hooks::afterOutputSync) qv::hooks::afterOutputSync(destinationPath, true);
    }
}

// Puts the whole output in place: the source's metadata, then the steps above.
void CommitOutput(qv::StagedFile& output, const struct stat& source, const char* destinationPath,
                  const qv::OutputOptions& options) {
    output.TakeMetadataFrom(source);
    PlaceOutput(output, destinationPath, options);
}

}  // namespace

qv::Placed FileCipher::PlacePrepared(qv::StagedFile& output, const char* sourcePath,
                                     const char* destinationPath, bool encrypted,
                                     const qv::OutputOptions& options) {
    try {
        PlaceOutput(output, destinationPath, options);
        return qv::Placed::Yes;
    } catch (const CFileException& e) {
        if (!output.committed()) return qv::Placed::No;
        ReportFileError(encrypted ? kEncryptFailed : kDecryptFailed, sourcePath, e);
        return qv::Placed::FailedInPlace;
    }
}

namespace {

// Opens the source, taking its status (recorded for the caller) in the same step.
bool OpenSource(CFile& source, const char* sourcePath, struct stat& status,
                const qv::OutputOptions& options) {
    const bool opened = options.sourceAt != nullptr
                            ? source.OpenAt(options.sourceAt->folder.fd(), options.sourceAt->name.c_str(),
                                            CFile::modeRead, nullptr, &status) != 0
                            : source.Open(sourcePath, CFile::modeRead, nullptr, &status) != 0;
    if (!opened) return false;
    if (options.sourceRead) *options.sourceRead = qv::FileIdentity::Of(status);
    return true;
}

// The source's length (a regular file's), from the status the open took.
std::uint64_t LengthOf(const struct stat& status) { return static_cast<std::uint64_t>(status.st_size); }

// Creates the new output, in the destination's folder as found by the caller, or by its path.
bool CreateOutput(qv::StagedFile& output, const char* destinationPath, const struct stat& source,
                  const qv::OutputOptions& options) {
    const bool onlyWithoutName = options.prepared != nullptr;
    if (options.destinationAt != nullptr)
        return output.Create(options.destinationAt->folder, options.destinationAt->name.c_str(),
                             &source, options.mayReplace, onlyWithoutName);
    return output.Create(destinationPath, &source, options.mayReplace, onlyWithoutName);
}

}  // namespace

unsigned char FileCipher::TrailerByte(unsigned r) {
    return static_cast<unsigned char>(r % kBlock == 0 ? 1 : 9 - r % kBlock);
}

int FileCipher::EncryptFile(const char* sourcePath, const char* destinationPath,
                            const unsigned char* key, std::uint32_t keyLength,
                            const qv::OutputOptions& options) {
    const QuietWhile quiet(options.prepared != nullptr);
    std::optional<qv::CipherBatch> ownBatch;
    qv::CipherBatch& batch = options.batch != nullptr ? *options.batch : ownBatch.emplace();
    // This call's cipher: a copy of the batch's tables for the key.
    const BlowfishCipher cipher(batch.Cipher(key, keyLength, 0));
    unsigned char digest[16];
    std::memcpy(digest, batch.Digest(key, keyLength), sizeof digest);

    CFile source;
    struct stat status {};
    if (!OpenSource(source, sourcePath, status, options)) {
        ShowPath(kOpenFailed, sourcePath);
        return 0;
    }

    // Probe: the source can be read before the destination is created. It reads at the start
    // without moving there, so the main phase needs no seek back.
    std::uint64_t length = 0;
    try {
        unsigned char probe = 0;
        source.ReadAt(&probe, 1, 0);
        qv::SecureScrub(&probe, 1);
        length = LengthOf(status);
    } catch (const CFileException& e) {
        ReportFileError(kEncryptFailed, sourcePath, e);
        if (e.m_cause > CFileException::none) return 0;
    }
    if (length >= kLimit) {
        ShowPath(kTooLarge, sourcePath);
        return 0;
    }
    qv::BlockPipeline::Prepare(batch, length);

    qv::StagedFile ownOutput;
    qv::StagedFile& output = options.prepared != nullptr ? *options.prepared : ownOutput;
    // Refused: a folder that cannot be written, an entry that is not a regular file, the source.
    if (!CreateOutput(output, destinationPath, status, options)) {
        ShowPath(kOpenFailed, destinationPath);
        return 0;
    }
    CFile& destination = output.File();

    try {
        qv::BlockPipeline(source, destination, cipher, batch, options.bytesDone).Encrypt(digest, length);
        source.Close();
        if (options.prepared != nullptr) {
            output.TakeMetadataFrom(status);  // put in place by the caller, in its turn
            return 1;
        }
        CommitOutput(output, status, destinationPath, options);
    } catch (const CFileException& e) {
        ReportFileError(kEncryptFailed, sourcePath, e);
        return 0;
    }
    return 1;
}

int FileCipher::DecryptFile(const char* sourcePath, const char* destinationPath,
                            const unsigned char* key, std::uint32_t keyLength,
                            const qv::OutputOptions& options) {
    const QuietWhile quiet(options.prepared != nullptr);
    std::optional<qv::CipherBatch> ownBatch;
    qv::CipherBatch& batch = options.batch != nullptr ? *options.batch : ownBatch.emplace();
    unsigned char digest[16];
    std::memcpy(digest, batch.Digest(key, keyLength), sizeof digest);
    const BlowfishCipher cipher(batch.Cipher(key, keyLength, 1));

    CFile source;
    struct stat status {};
    if (!OpenSource(source, sourcePath, status, options)) {
        ShowPath(kOpenFailed, sourcePath);
        return 0;
    }
    std::uint64_t length = 0;
    unsigned char stored[16] = {};
    unsigned storedBytes = 0;
    try {
        length = LengthOf(status);
        storedBytes = source.Read(stored, sizeof stored);
    } catch (const CFileException& e) {
        ReportFileError(kDecryptFailed, sourcePath, e);
        if (e.m_cause > CFileException::none) return 0;
    }
    if (length >= kLimit) {
        ShowPath(kTooLarge, sourcePath);
        return 0;
    }
    // A container without a byte after its last whole block has no trailer, and one whose
    // trailer is out of range is damaged: both are refused like a wrong password, before any
    // output exists. The trailer is read where it lies, leaving the position after the digest.
    bool accepted = length >= 16 && storedBytes == sizeof stored &&
                    std::memcmp(stored, digest, sizeof digest) == 0 && (length - 16) % kBlock != 0;
    if (accepted) {
        unsigned char trailer = 0;
        try {
            accepted = source.ReadAt(&trailer, 1, length - 1) == 1 && qv::ValidTrailer(trailer);
        } catch (const CFileException& e) {
            ReportFileError(kDecryptFailed, sourcePath, e);
            return 0;
        }
    }
    if (!accepted) {
        ShowPath(kWrongPassword, sourcePath);
        return 0;  // the source is closed by its destructor; nothing was written
    }
    qv::BlockPipeline::Prepare(batch, length - 16);

    qv::StagedFile ownOutput;
    qv::StagedFile& output = options.prepared != nullptr ? *options.prepared : ownOutput;
    // Refused: a folder that cannot be written, an entry that is not a regular file, the source.
    if (!CreateOutput(output, destinationPath, status, options)) {
        ShowPath(kOpenFailedShort, destinationPath);
        return 0;
    }
    CFile& destination = output.File();

    try {
        // The body and the trailer byte (checked again: the file may have been changed since
        // the first look); the output's length becomes n minus the trailer.
        qv::BlockPipeline(source, destination, cipher, batch, options.bytesDone).Decrypt(length - 16);
        source.Close();
        if (options.prepared != nullptr) {
            output.TakeMetadataFrom(status);  // put in place by the caller, in its turn
            return 1;
        }
        CommitOutput(output, status, destinationPath, options);
    } catch (const CFileException& e) {
        ReportFileError(kDecryptFailed, sourcePath, e);
        return 0;
    }
    return 1;
}
