// SPDX-License-Identifier: MIT
// SIGINT, SIGTERM and SIGHUP while a file is in hand. Outside an InterruptibleWork the signals end
// the program at once, as they do by default (nothing is half-done then). Inside one they are
// recorded instead: the work in hand notices PendingInterrupt() at its next piece, removes what
// it had begun, and the program ends after saying so.
#pragma once

namespace qv {

// Installs the handlers (once; later calls do nothing), and ignores SIGXFSZ.
void InstallInterruptHandlers();

// The signal recorded during an InterruptibleWork, or 0.
int PendingInterrupt();

// Ends the program by the pending signal (restoring its default action first), as if the signal
// had not been caught. Returns only when no signal is pending.
void EndByPendingInterrupt();

// Marks the stretch during which a signal is recorded rather than acted on. Nests.
class InterruptibleWork {
public:
    InterruptibleWork();
    ~InterruptibleWork();
    InterruptibleWork(const InterruptibleWork&) = delete;
    InterruptibleWork& operator=(const InterruptibleWork&) = delete;
};

// Tests: forget a recorded signal. Process-wide, as the signal it forgets: a signal is the
// process's, recorded by its handler for every run at once.
void ClearPendingInterruptForTesting();

}  // namespace qv
