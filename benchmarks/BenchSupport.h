// SPDX-License-Identifier: MIT
// Shared pieces of the file benchmarks: the folder beside the executable that holds the
// benchmarks' data files.
#pragma once
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace bench {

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
