// SPDX-License-Identifier: MIT
#include "platform/base/MessageBox.h"

#include <cstdio>

namespace qv {
namespace {

// Both message functions fill in their defaults, ask CurrentPrompter which prompter is in force
// and return the answer of its Show. The built-in one waits for no input, so a question gets IDNO.
// An installed prompter is held by plain pointer and must outlive its use.
class StderrPrompter final : public Prompter {
public:
    int Show(CWnd*, const std::string& text, const std::string& caption, unsigned style) override {
        std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
        return IsYesNoQuestion(style) ? IDNO : IDOK;
    }
};

StderrPrompter g_defaultPrompter;
Prompter* g_prompter = nullptr;

std::string& TitleStorage() {
    static std::string title = "Quillvane";
    return title;
}

}  // namespace

// The old pointer lets a caller put it back later; null means the built-in one was in force.
Prompter* SetPrompter(Prompter* p) noexcept {
    Prompter* previous = g_prompter;
    g_prompter = p;
    return previous;
}

Prompter* CurrentPrompter() noexcept { return g_prompter ? g_prompter : &g_defaultPrompter; }

void SetApplicationTitle(const std::string& title) { TitleStorage() = title; }
const std::string& ApplicationTitle() { return TitleStorage(); }

}  // namespace qv

int MessageBoxA(CWnd* owner, const char* text, const char* caption, unsigned style) {
    const std::string cap = (caption && *caption) ? caption : "Error";
    return qv::CurrentPrompter()->Show(owner, text ? text : "", cap, style);
}

int AfxMessageBox(const char* text, unsigned style) {
    return qv::CurrentPrompter()->Show(nullptr, text ? text : "", qv::ApplicationTitle(), style);
}
