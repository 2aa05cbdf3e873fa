// SPDX-License-Identifier: MIT
// How the core's work reaches the user: the core shows nothing and asks nothing itself. What it
// has to say (a file that failed, a wipe that did not destroy its file) and the one question it
// asks (may an existing output be replaced) go to the voice that the front end hands it, which
// words them (FileCipher's texts) and shows them its own way: message boxes in the desktop
// program, lines on standard error and a question on the terminal in qvn.
#pragma once
#include "container/Direction.h"

namespace qv {

struct Outcome;
struct WipeOutcome;

class Voice {
public:
    virtual ~Voice() = default;
    // The engine's run of a file (or a stream) from source to destination ended with outcome,
    // which is not Done. (Interrupted and Cancelled are said by the front end in its own time,
    // if at all.)
    virtual void Say(Direction direction, const Outcome& outcome, const char* source,
                     const char* destination) = 0;
    // The wipe of path ended with outcome (said when it did not destroy the file). byName: the
    // file was given to the Wipe command, not wiped after its encryption or decryption.
    virtual void SayWipe(const char* path, const WipeOutcome& outcome, bool byName) = 0;
    // Something exists at path, the output of a file: true when it may be replaced.
    virtual bool MayReplace(const char* path) = 0;
};

// Says nothing and replaces nothing: for work whose front end gave no voice.
Voice& Silence();

}  // namespace qv
