// SPDX-License-Identifier: MIT
// The fixture of the tests that work on files (container, job, platform/base): a scratch folder
// and the scripted prompter, new for every test, and whole-file helpers. Needs GoogleTest.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/SampleBytes.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/ScriptedPrompter.h"

namespace qvtest {

// A fresh scratch folder (removed afterwards) and the scripted prompter installed, both new for
// every SetUp.
class FileTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    std::string Path(const std::string& name) const { return dir + "/" + name; }
    // Texts of every message shown so far.
    std::vector<std::string> Texts() const { return prompter->Texts(); }

    std::string dir;
    std::unique_ptr<ScriptedPrompter> prompter;

private:
    std::unique_ptr<ScratchFolder> m_folder;
};

std::vector<unsigned char> ReadAll(const std::string& path);
void WriteAll(const std::string& path, const std::vector<unsigned char>& bytes);
bool Exists(const std::string& path);

}  // namespace qvtest
