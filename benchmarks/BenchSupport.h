// Shared pieces of the file benchmarks: a prompter that answers every message silently, and the
// folder beside the executable that holds the benchmarks' data files.
#pragma once
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/base/MessageBox.h"

namespace bench {

class SilentPrompter final : public qv::Prompter {
public:
    int Show(CWnd*, const std::string&, const std::string&, unsigned) override { return IDOK; }
};

// Installs a silent prompter once for the whole process.
inline void SilenceMessages() {
    static SilentPrompter prompter;
    qv::SetPrompter(&prompter);
}

// "bench-data" beside the running executable, created when missing.
inline std::string DataDir() {
    char exe[4096];
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    std::string dir = n > 0 ? std::string(exe, static_cast<std::size_t>(n)) : std::string("./x");
    dir.resize(dir.find_last_of('/'));
    dir += "/bench-data";
    ::mkdir(dir.c_str(), 0700);
    return dir;
}

}  // namespace bench
