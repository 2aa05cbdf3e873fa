// SPDX-License-Identifier: MIT
// The user's terminal: where qvn asks for the password and for confirmations. Behind an
// interface so that the logic can be tested without one.
#pragma once
#include <string>

#include "cli/Password.h"

namespace qvn {

class Terminal {
public:
    virtual ~Terminal() = default;
    // True when there is a terminal to ask on.
    virtual bool Available() = 0;
    // Shows prompt and reads one line without echo. False on end of input or an error.
    virtual bool ReadSecret(const char* prompt, SecretText& out) = 0;
    // Shows question and reads the answer: true only for "y" or "yes" (any case).
    virtual bool AskYesNo(const std::string& question) = 0;
};

// Switches the echo of the terminal fd off for the lifetime of the object (nothing happens when fd
// is not a terminal), and on again also when a signal ends the program meanwhile.
class EchoOff {
public:
    explicit EchoOff(int fd);
    ~EchoOff();
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

private:
    void RestoreSignals();

    int m_fd;
    bool m_active = false;
};

// The controlling terminal, /dev/tty (opened when first needed). The echo is switched off only
// while a secret is read, and switched on again also when a signal ends the program meanwhile.
class TtyTerminal final : public Terminal {
public:
    TtyTerminal() = default;
    ~TtyTerminal() override;
    TtyTerminal(const TtyTerminal&) = delete;
    TtyTerminal& operator=(const TtyTerminal&) = delete;

    bool Available() override;
    bool ReadSecret(const char* prompt, SecretText& out) override;
    bool AskYesNo(const std::string& question) override;

private:
    bool Open();
    void Write(const std::string& text);

    int m_fd = -1;
    bool m_tried = false;
};

}  // namespace qvn
