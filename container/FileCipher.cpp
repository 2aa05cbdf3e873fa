// SPDX-License-Identifier: MIT
// FileCipher's words for the engine's outcomes: the engine does the work and says what came of
// it; these turn its outcome into the message that the front end shows.
#include "container/FileCipher.h"

#include "container/AgeTexts.h"
#include "container/ContainerTexts.h"
#include "container/Engine.h"
#include "container/Voice.h"
#include "platform/base/CString.h"
#include "platform/base/ErrorText.h"

namespace {

using qv::Outcome;
using Kind = qv::Outcome::Kind;

// Texts that name only the path leave error at its empty default. The result is copied into a
// std::string because message and its buffer end with this call.
std::string Format(const char* format, const char* path, const char* error = "") {
    CString message;
    message.Format(format, path, error);
    return static_cast<const char*>(message);
}

// Refusing each replacement means that ConfirmOverwrite, given this voice, returns true only where
// nothing exists at the path.
class SilentVoice final : public qv::Voice {
public:
    void Say(qv::Direction, const Outcome&, const char*, const char*) override {}
    void SayWipe(const char*, const qv::WipeOutcome&, bool) override {}
    bool MayReplace(const char*) override { return false; }
};

}  // namespace

qv::Voice& qv::Silence() {
    // Built on the first call and kept until the program exits, so callers may hold the reference;
    // it has no state for them to share.
    static SilentVoice silence;
    return silence;
}

std::string FileCipher::OutcomeText(qv::Direction direction, const Outcome& outcome,
                                    const char* sourcePath, const char* destinationPath) {
    namespace texts = qv::texts;
    const bool encrypt = direction == qv::Direction::Encrypt;
    // Asked before the switch, which looks only at kind: a Damaged or Unsupported outcome with a
    // text of its own would otherwise get the wrong-password message.
    if (const char* text = texts::AgeText(outcome)) return Format(text, sourcePath);
    switch (outcome.kind) {
        case Kind::SourceOpenFailed:
            return Format(texts::kOpenFailed, sourcePath);
        case Kind::OutputOpenFailed:
            return Format(encrypt ? texts::kOpenFailed : texts::kOpenFailedShort, destinationPath);
        case Kind::NotRegular:
            return Format(texts::kNotRegular, sourcePath);
        case Kind::WrongPassword:
        case Kind::Damaged:
        case Kind::Unsupported:
            // The reason is dropped here: a .qvn container refused for BadTrailer reads the same
            // as one whose digest did not match.
            return Format(texts::kWrongPassword, sourcePath);
        case Kind::TooLarge:
            return Format(texts::kTooLarge, sourcePath);
        case Kind::ReadFailed:
        case Kind::WriteFailed:
            // An error without a number is passed over in silence.
            if (outcome.osError == 0) return "";
            // Names the source even when the write failed; only the error text tells the two kinds
            // apart.
            return Format(encrypt ? texts::kEncryptFailed : texts::kDecryptFailed, sourcePath,
                          qv::ErrorText(outcome.osError).c_str());
        case Kind::Done:
        case Kind::Interrupted:
        case Kind::Cancelled:
            break;
    }
    return "";
}

std::string FileCipher::WipeText(const char* path, const qv::WipeOutcome& outcome, bool byName) {
    namespace texts = qv::texts;
    switch (outcome.result) {
        case qv::WipeResult::Failed:
        case qv::WipeResult::Changed:
            return Format(texts::kWipeFailed, path);
        case qv::WipeResult::OtherNames:  // nothing of it was overwritten
            // Without byName, a file left alone for its hard links reads like any failed wipe.
            return Format(byName ? texts::kWipeOtherNames : texts::kWipeFailed, path);
        case qv::WipeResult::Done:
        // The name may still exist here, yet the caller gets "" as for Done; only outcome tells
        // them apart.
        case qv::WipeResult::NotDeleted:
        case qv::WipeResult::Interrupted:
            break;
    }
    return "";
}

std::string FileCipher::OverwriteQuestion(const char* path) {
    return Format(qv::texts::kOverwriteQuestion, path);
}
