// SPDX-License-Identifier: MIT
#include "tests/support/FileTest.h"

#include <sys/stat.h>

#include <fstream>
#include <iterator>

namespace qvtest {

// Gives a test its own folder and prompter, and handles files whole.
void FileTest::SetUp() {
    m_folder = std::make_unique<ScratchFolder>("qv-files");
    dir = m_folder->path();
    prompter = std::make_unique<ScriptedPrompter>();
}

void FileTest::TearDown() {
    // Torn down in the reverse order of SetUp.
    prompter.reset();
    m_folder.reset();
}

std::vector<unsigned char> ReadAll(const std::string& path) {
    // A file that cannot be opened gives an empty result, like an empty file.
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

void WriteAll(const std::string& path, const std::vector<unsigned char>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // A failed ASSERT leaves only this function; the calling test runs on.
    ASSERT_TRUE(out.good()) << path;
}

bool Exists(const std::string& path) {
    struct stat st;
    // lstat does not follow links, so a dangling link exists.
    return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace qvtest
