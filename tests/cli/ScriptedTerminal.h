// SPDX-License-Identifier: MIT
// A terminal that answers from a script, and standard error in memory: the in-process qvn tests.
#pragma once
#include <stdio.h>
#include <stdlib.h>

#include <deque>
#include <string>
#include <vector>

#include "cli/Terminal.h"

namespace qvtest {

// Answers from a script; records every prompt. An exhausted script is end of input.
class ScriptedTerminal final : public qvn::Terminal {
public:
    bool available = true;
    std::deque<std::string> secrets;
    std::deque<bool> answers;
    std::vector<std::string> prompts;

    bool Available() override { return available; }
    bool ReadSecret(const char* prompt, qvn::SecretText& out) override {
        prompts.emplace_back(prompt);
        out.Clear();
        if (secrets.empty()) return false;
        for (char c : secrets.front()) out.Append(c);
        secrets.pop_front();
        return true;
    }
    bool AskYesNo(const std::string& question) override {
        prompts.push_back(question);
        if (answers.empty()) return false;
        const bool yes = answers.front();
        answers.pop_front();
        return yes;
    }
};

// Standard error of the command, in memory.
class Captured {
public:
    Captured() : m_file(open_memstream(&m_buffer, &m_size)) {}
    ~Captured() {
        fclose(m_file);
        free(m_buffer);
    }
    std::FILE* file() { return m_file; }
    std::string text() {
        fflush(m_file);
        return std::string(m_buffer, m_size);
    }

private:
    char* m_buffer = nullptr;
    std::size_t m_size = 0;
    std::FILE* m_file;
};

}  // namespace qvtest
