// SPDX-License-Identifier: MIT
// The desktop program's voice: what the core has to say, in FileCipher's words, as message boxes
// (caption "Error", OK), and the overwrite question as a Yes/No box ("Confirm Overwrite").
#pragma once
#include "container/Voice.h"

namespace qv {

class MessageBoxVoice final : public Voice {
public:
    void Say(Direction direction, const Outcome& outcome, const char* source,
             const char* destination) override;
    void SayWipe(const char* path, const WipeOutcome& outcome, bool byName) override;
    bool MayReplace(const char* path) override;
};

}  // namespace qv
