// SPDX-License-Identifier: MIT
#include "platform/gui/MessagePump.h"

#include <QCoreApplication>
#include <QEventLoop>

// Handlers run inside this call, so they can re-enter the caller.
void AfxPumpPendingMessages() { QCoreApplication::processEvents(QEventLoop::AllEvents); }
