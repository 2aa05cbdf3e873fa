// Shared pieces of the core tests: a scripted prompter, a temporary folder per test, file
// helpers.
#pragma once
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "platform/base/MessageBox.h"

namespace qvtest {

struct ShownMessage {
    std::string text;
    std::string caption;
    unsigned style;
};

// Records every message box and answers from its script; with the script exhausted it answers
// IDOK to OK boxes and IDNO to questions.
class ScriptedPrompter final : public qv::Prompter {
public:
    int Show(CWnd*, const std::string& text, const std::string& caption, unsigned style) override;

    std::vector<ShownMessage> shown;
    std::deque<int> answers;
};

// A fixture with a fresh temporary folder (removed afterwards) and the scripted prompter
// installed.
class CoreTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    std::string Path(const std::string& name) const { return dir + "/" + name; }
    // Texts of every message shown so far.
    std::vector<std::string> Texts() const;

    std::string dir;
    ScriptedPrompter prompter;

private:
    qv::Prompter* m_previous = nullptr;
};

std::vector<unsigned char> ReadAll(const std::string& path);
void WriteAll(const std::string& path, const std::vector<unsigned char>& bytes);
bool Exists(const std::string& path);
// The names in a folder (hidden ones too), sorted.
std::vector<std::string> Listing(const std::string& folder);
// Deterministic pseudo-random bytes.
std::vector<unsigned char> SampleBytes(std::size_t size, unsigned seed = 1);

}  // namespace qvtest
