// A record of the framework calls the program makes, for tests that check their order
// ("SetRegistryKey Quillvane", "LoadToolBar 128", ...). Off unless a test installs a sink.
#pragma once
#include <string>
#include <vector>

namespace qv::gui {

// Records into sink (not owned) from now on; nullptr stops. Returns the previous sink.
std::vector<std::string>* SetCallTrace(std::vector<std::string>* sink) noexcept;
void TraceCall(const std::string& call);

}  // namespace qv::gui
