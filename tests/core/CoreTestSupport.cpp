/*
 * Gives each core test a temporary folder of its own and a prompter that records message boxes
 * instead of showing them, with helpers for reading, writing and listing files. SetUp makes the
 * folder and installs the prompter; a message box raised through qv then lands in Show, and the
 * test reads it back through Texts. TearDown undoes both.
 */
#include "CoreTestSupport.h"

#include <algorithm>
#include <filesystem>

#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace qvtest {

int ScriptedPrompter::Show(CWnd*, const std::string& text, const std::string& caption,
                           unsigned style) {
    shown.push_back({text, caption, style});
    if (!answers.empty()) {
        const int answer = answers.front();
        answers.pop_front();
        return answer;
    }
    return IsYesNoQuestion(style) ? IDNO : IDOK;
}

namespace {
// Called by nftw for each entry. FTW_DEPTH reports a folder as FTW_DP after its contents, so rmdir
// finds it empty; a nonzero result ends the walk.
int RemoveEntry(const char* path, const struct stat*, int type, struct FTW*) {
    if (type == FTW_DP) {
        ::chmod(path, 0700);
        return ::rmdir(path);
    }
    return ::unlink(path);
}
}  // namespace

void CoreTest::SetUp() {
    const char* base = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset. mkdtemp overwrites the six X in place, so pattern holds the
    // real folder name afterwards.
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/qv-core-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir = pattern;
    m_previous = qv::SetPrompter(&prompter);
}

void CoreTest::TearDown() {
    // The prompter is a member of the fixture, so it must be uninstalled before the fixture is
    // destroyed.
    qv::SetPrompter(m_previous);
    ::chmod(dir.c_str(), 0700);
    ::nftw(dir.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

std::vector<std::string> CoreTest::Texts() const {
    std::vector<std::string> texts;
    for (const auto& m : prompter.shown) texts.push_back(m.text);
    return texts;
}

std::vector<unsigned char> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // Stream buffer iterators keep whitespace bytes. A file that cannot be opened gives an empty
    // vector, just like an empty file.
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

void WriteAll(const std::string& path, const std::vector<unsigned char>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << path;
}

bool Exists(const std::string& path) {
    struct stat st;
    // lstat does not follow links, so a dangling link counts as existing.
    return ::lstat(path.c_str(), &st) == 0;
}

std::vector<std::string> Listing(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<unsigned char> SampleBytes(std::size_t size, unsigned seed) {
    std::vector<unsigned char> bytes(size);
    // A zero state would stay zero through the shifts, so a seed equal to the constant yields only
    // zero bytes.
    std::uint32_t x = 2463534242u ^ seed;
    for (auto& b : bytes) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<unsigned char>(x >> 24);
    }
    return bytes;
}

}  // namespace qvtest
