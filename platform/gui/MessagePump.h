// SPDX-License-Identifier: MIT
// The message pump of a modeless dialog that keeps the program responsive while a command works:
// dispatches everything already queued, without waiting for more.
#pragma once

void AfxPumpPendingMessages();
