// SPDX-License-Identifier: MIT
// A new empty folder for one test (under $TMPDIR, else /tmp), removed with everything in it when
// the object goes, read-only folders and files included.
#pragma once
#include <string>
#include <vector>

namespace qvtest {

class ScratchFolder {
public:
    explicit ScratchFolder(const char* prefix = "qv-test");
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::string& path() const { return m_path; }
    std::string operator/(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

// The names in any folder (hidden ones too), sorted.
std::vector<std::string> Listing(const std::string& folder);

}  // namespace qvtest
