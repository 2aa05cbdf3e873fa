// SPDX-License-Identifier: MIT
// The About box's machine figures against what the system itself reports.
#include "platform/base/SystemInfo.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// Returns all the command prints to standard output, with newlines and spaces trimmed from the end
// only. The exit status is not looked at: a command that cannot start or prints nothing gives an
// empty string, and the caller has to test for that.
std::string RunCommand(const char* command) {
    std::string out;
    FILE* pipe = popen(command, "r");
    if (!pipe) return out;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
    pclose(pipe);
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

TEST(SystemInfo, TotalMemoryMatchesMemTotal) {
    std::ifstream in("/proc/meminfo");
    ASSERT_TRUE(in);
    std::string key;
    unsigned long long kb = 0;
    std::string unit;
    // Each pass takes one "key number unit" triple. The break leaves key and kb at the matching
    // entry, so the assertion on key also shows that the loop did not simply run out of input.
    while (in >> key >> kb >> unit)
        if (key == "MemTotal:") break;
    ASSERT_EQ(key, "MemTotal:");
    EXPECT_EQ(qv::TotalPhysicalMemory() / 1024, kb);
}

TEST(SystemInfo, FreeSpaceAndMountPointMatchDf) {
    // df prints a heading first, so tail keeps just the last line, the value itself.
    const std::string target = RunCommand("df --output=target . 2>/dev/null | tail -n 1");
    const std::string avail = RunCommand("df -B1 --output=avail . 2>/dev/null | tail -n 1");
    if (target.empty() || avail.empty()) GTEST_SKIP() << "df is not available";

    qv::FreeSpaceInfo info;
    ASSERT_TRUE(qv::FreeSpaceOfCurrentDirectory(info));
    EXPECT_EQ(info.mountPoint, target);
    // Other programs write meanwhile: allow a little drift.
    const double dfBytes = std::strtod(avail.c_str(), nullptr);
    EXPECT_NEAR(static_cast<double>(info.bytesAvailable), dfBytes, 256.0 * 1024 * 1024);
}

TEST(SystemInfo, MountPointsOfKnownPaths) {
    EXPECT_EQ(qv::MountPointOf("/"), "/");
    EXPECT_EQ(qv::MountPointOf("/proc/self"), "/proc");
    EXPECT_EQ(qv::MountPointOf("/no/such/path/here"), "");
}

TEST(SystemInfo, TestSourceReplacesTheFigures) {
    // The setter is given a pointer, so the source must exist until the reset below. The memory
    // figure is 16 << 20 = 16777216 bytes.
    static const qv::SystemInfoSource fake{
        [] { return std::uint64_t{16} << 20; },
        [](qv::FreeSpaceInfo&) { return false; },
    };
    qv::SetSystemInfoSourceForTesting(&fake);
    qv::FreeSpaceInfo info;
    EXPECT_EQ(qv::TotalPhysicalMemory(), std::uint64_t{16} << 20);
    EXPECT_FALSE(qv::FreeSpaceOfCurrentDirectory(info));
    // Null brings the real figures back; otherwise later tests in this process would still see the
    // fake ones.
    qv::SetSystemInfoSourceForTesting(nullptr);
    EXPECT_TRUE(qv::FreeSpaceOfCurrentDirectory(info));
}

}  // namespace
