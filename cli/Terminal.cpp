// SPDX-License-Identifier: MIT
#include "cli/Terminal.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace qvn {
namespace {

// What a signal handler needs to put the terminal back: plain data, written before the
// handlers are installed.
int g_restoreFd = -1;
// Talks to the user over /dev/tty: writes prompts, reads a secret with the echo off and reads
// yes/no answers, one byte at a time. EchoOff keeps the saved terminal mode and signal actions in
// globals, because RestoreAndReraise can reach nothing else; a second EchoOff alive at the same
// time would overwrite them with the quiet state. ReadSecret and AskYesNo both begin with Open,
// which tries the device once and keeps the result.
struct termios g_restoreMode;

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
struct sigaction g_previous[sizeof kSignals / sizeof kSignals[0]];

// Runs in signal context, so it is limited to async-signal-safe calls and plain globals.
extern "C" void RestoreAndReraise(int sig) {
    if (g_restoreFd >= 0) {
        tcsetattr(g_restoreFd, TCSAFLUSH, &g_restoreMode);
        const char newline = '\n';
        ssize_t ignored = write(g_restoreFd, &newline, 1);
        (void)ignored;
    }
    // With the default action back, the raised signal ends the process as that signal would have,
    // and the parent sees the true cause. It is blocked while this handler runs and so takes
    // effect on return.
    signal(sig, SIG_DFL);
    raise(sig);
}

}  // namespace

EchoOff::EchoOff(int fd) : m_fd(fd) {
    if (tcgetattr(fd, &g_restoreMode) != 0) return;
    // The order matters: mode saved, fd published, handlers installed, and only then the echo
    // switched off. A signal at any point after that finds what it needs to restore the terminal.
    g_restoreFd = fd;
    struct sigaction action {};
    action.sa_handler = RestoreAndReraise;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < sizeof kSignals / sizeof kSignals[0]; ++i)
        sigaction(kSignals[i], &action, &g_previous[i]);
    struct termios quiet = g_restoreMode;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK);
    // ECHONL still echoes the newline, so the cursor leaves the prompt line after the hidden
    // input.
    quiet.c_lflag |= ECHONL;
    m_active = tcsetattr(fd, TCSAFLUSH, &quiet) == 0;
    if (!m_active) RestoreSignals();
}

EchoOff::~EchoOff() {
    if (!m_active) return;
    // Mode first, then handlers: the other way round, a signal in between would end the program
    // with the echo still off.
    tcsetattr(m_fd, TCSAFLUSH, &g_restoreMode);
    RestoreSignals();
}

void EchoOff::RestoreSignals() {
    for (std::size_t i = 0; i < sizeof kSignals / sizeof kSignals[0]; ++i)
        sigaction(kSignals[i], &g_previous[i], nullptr);
    g_restoreFd = -1;
}

TtyTerminal::~TtyTerminal() {
    if (m_fd >= 0) close(m_fd);
}

bool TtyTerminal::Open() {
    // A failure is remembered too: later calls return false without another open.
    if (!m_tried) {
        m_tried = true;
        m_fd = open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
        if (m_fd >= 0 && !isatty(m_fd)) {
            close(m_fd);
            m_fd = -1;
        }
    }
    return m_fd >= 0;
}

bool TtyTerminal::Available() { return Open(); }

void TtyTerminal::Write(const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(m_fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

bool TtyTerminal::ReadSecret(const char* prompt, SecretText& out) {
    out.Clear();
    if (!Open()) return false;
    Write(prompt);
    bool gotLine = false;
    {
        EchoOff echoOff(m_fd);
        // A line typed on the terminal: read up to the newline. An empty read is end of input.
        for (;;) {
            char c = 0;
            const ssize_t n = read(m_fd, &c, 1);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            if (c == '\n') {
                gotLine = true;
                break;
            }
            out.Append(c);
        }
    }
    // Input that ended without a newline is dropped, not taken as a shorter secret. Nothing was
    // echoed, so the line is ended here.
    if (!gotLine) {
        out.Clear();
        Write("\n");
        return false;
    }
    return true;
}

bool TtyTerminal::AskYesNo(const std::string& question) {
    if (!Open()) return false;
    Write(question);
    std::string answer;
    for (;;) {
        char c = 0;
        const ssize_t n = read(m_fd, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            Write("\n");
            return false;
        }
        if (c == '\n') break;
        // Longer answers are read to their newline but not stored; 16 bytes are more than "yes"
        // has, so cutting cannot turn one into a match.
        if (answer.size() < 16) answer.push_back(c);
    }
    for (char& c : answer) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return answer == "y" || answer == "yes";
}

}  // namespace qvn
