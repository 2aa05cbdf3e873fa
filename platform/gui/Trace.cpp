/*
 * Appends each reported call to a vector the caller owns, and drops it while none is installed.
 */
#include "platform/gui/Trace.h"

namespace qv::gui {

namespace {
std::vector<std::string>* g_sink = nullptr;
}

std::vector<std::string>* SetCallTrace(std::vector<std::string>* sink) noexcept {
    auto* previous = g_sink;
    g_sink = sink;
    return previous;
}

void TraceCall(const std::string& call) {
    if (g_sink) g_sink->push_back(call);
}

}  // namespace qv::gui
