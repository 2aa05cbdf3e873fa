// SPDX-License-Identifier: MIT
#include "commands/MessageBoxVoice.h"

#include <string>

#include "container/ContainerTexts.h"
#include "container/FileCipher.h"
#include "platform/base/MessageBox.h"

namespace qv {
namespace {

void Show(const std::string& message) {
    if (!message.empty()) MessageBoxA(nullptr, message.c_str(), nullptr, MB_OK);
}

}  // namespace

void MessageBoxVoice::Say(Direction direction, const Outcome& outcome, const char* source,
                          const char* destination) {
    Show(FileCipher::OutcomeText(direction, outcome, source, destination));
}

void MessageBoxVoice::SayWipe(const char* path, const WipeOutcome& outcome, bool byName) {
    Show(FileCipher::WipeText(path, outcome, byName));
}

bool MessageBoxVoice::MayReplace(const char* path) {
    return MessageBoxA(nullptr, FileCipher::OverwriteQuestion(path).c_str(), texts::kConfirmOverwrite,
                       MB_YESNO) == IDYES;
}

}  // namespace qv
