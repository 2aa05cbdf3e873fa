// SPDX-License-Identifier: MIT
// Message boxes. Every message box of the desktop program goes through one replaceable prompter:
// the program installs one on Qt, tests a scripted one. The core never reaches it: it speaks
// through the voice its front end hands it (container/Voice.h), and qvn, which shows no message
// box, installs none.
#pragma once
#include <string>

// Styles (the buttons offered).
constexpr unsigned MB_OK = 0x0000;
constexpr unsigned MB_YESNO = 0x0004;
constexpr unsigned MB_ICONEXCLAMATION = 0x0030;
constexpr unsigned MB_ICONINFORMATION = 0x0040;
constexpr unsigned MB_TYPEMASK = 0x000F;  // the part of a style that says which buttons

// True when style offers Yes and No (a question), false for a message with OK.
constexpr bool IsYesNoQuestion(unsigned style) { return (style & MB_TYPEMASK) == MB_YESNO; }

// Answers.
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

class CWnd;

namespace qv {

class Prompter {
public:
    virtual ~Prompter() = default;
    // Shows text with caption (never empty: the defaults are applied before) and the buttons of
    // style; returns IDOK, IDYES or IDNO. owner may be null.
    virtual int Show(CWnd* owner, const std::string& text, const std::string& caption,
                     unsigned style) = 0;
};

// Installs p as the prompter (not owned); nullptr restores the built-in one, which writes the
// message to standard error and answers IDOK or IDNO. Returns the previous one.
Prompter* SetPrompter(Prompter* p) noexcept;
Prompter* CurrentPrompter() noexcept;

// The title that AfxMessageBox uses as caption ("Quillvane" unless set).
void SetApplicationTitle(const std::string& title);
const std::string& ApplicationTitle();

}  // namespace qv

// A null or empty caption gives "Error", as the Windows framework did.
int MessageBoxA(CWnd* owner, const char* text, const char* caption, unsigned style);
// Caption: the application's title.
int AfxMessageBox(const char* text, unsigned style = MB_OK);
