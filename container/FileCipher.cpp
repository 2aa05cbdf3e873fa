// SPDX-License-Identifier: MIT
// FileCipher's container calls: the engine does the work and says what came of it; these turn
// its outcome into the message the user sees.
#include "container/FileCipher.h"

#include "container/CipherBatch.h"
#include "container/AgeTexts.h"
#include "container/ContainerTexts.h"
#include "container/Engine.h"
#include "container/QvnCodec.h"
#include "platform/base/CString.h"
#include "platform/base/ErrorText.h"
#include "platform/base/MessageBox.h"

namespace {

using qv::Outcome;
using Kind = qv::Outcome::Kind;

void Show(const char* format, const char* path, const char* error = "") {
    CString message;
    message.Format(format, path, error);
    MessageBoxA(nullptr, message, nullptr, MB_OK);
}

int Run(qv::Direction direction, const char* sourcePath, const char* destinationPath,
        const unsigned char* key, std::uint32_t keyLength, const qv::OutputOptions& options) {
    const qv::QvnCodec codec(key, keyLength);
    qv::FileTask task;
    task.source = sourcePath;
    task.destination = destinationPath;
    task.mayReplace = options.mayReplace;
    task.syncToDevice = options.syncToDevice;
    task.sourceRead = options.sourceRead;
    task.sourceAt = options.sourceAt;
    task.destinationAt = options.destinationAt;
    qv::EngineOptions engine;
    engine.batch = options.batch;
    engine.bytesDone = options.bytesDone;
    const Outcome outcome = qv::RunFileTask(direction, qv::CodecChoice{{&codec}}, task, engine);
    return FileCipher::ReportOutcome(direction, outcome, sourcePath, destinationPath);
}

}  // namespace

unsigned char FileCipher::TrailerByte(unsigned r) { return qv::qvn::TrailerByte(r); }

int FileCipher::EncryptFile(const char* sourcePath, const char* destinationPath,
                            const unsigned char* key, std::uint32_t keyLength,
                            const qv::OutputOptions& options) {
    return Run(qv::Direction::Encrypt, sourcePath, destinationPath, key, keyLength, options);
}

int FileCipher::DecryptFile(const char* sourcePath, const char* destinationPath,
                            const unsigned char* key, std::uint32_t keyLength,
                            const qv::OutputOptions& options) {
    return Run(qv::Direction::Decrypt, sourcePath, destinationPath, key, keyLength, options);
}

int FileCipher::ReportOutcome(qv::Direction direction, const Outcome& outcome, const char* sourcePath,
                       const char* destinationPath) {
    namespace texts = qv::texts;
    const bool encrypt = direction == qv::Direction::Encrypt;
    if (const char* text = texts::AgeText(outcome)) {
        Show(text, sourcePath);
        return 0;
    }
    switch (outcome.kind) {
        case Kind::Done:
            return 1;
        case Kind::SourceOpenFailed:
            Show(texts::kOpenFailed, sourcePath);
            break;
        case Kind::OutputOpenFailed:
            Show(encrypt ? texts::kOpenFailed : texts::kOpenFailedShort, destinationPath);
            break;
        case Kind::NotRegular:
            Show(texts::kNotRegular, sourcePath);
            break;
        case Kind::WrongPassword:
        case Kind::Damaged:
        case Kind::Unsupported:
            Show(texts::kWrongPassword, sourcePath);
            break;
        case Kind::TooLarge:
            Show(texts::kTooLarge, sourcePath);
            break;
        case Kind::ReadFailed:
        case Kind::WriteFailed:
            // An error without a number is passed over in silence.
            if (outcome.osError != 0)
                Show(encrypt ? texts::kEncryptFailed : texts::kDecryptFailed, sourcePath,
                     qv::ErrorText(outcome.osError).c_str());
            break;
        case Kind::Interrupted:
        case Kind::Cancelled:
            break;
    }
    return 0;
}
