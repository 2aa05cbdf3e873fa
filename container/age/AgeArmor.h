// SPDX-License-Identifier: MIT
// The age file's text form (the armor): PEM lines of 64 columns of padded base64 between a BEGIN
// and an END line, at most kMaxSpace bytes of whitespace before and after. Made and read a piece
// at a time, in memory: a layer over whatever carries the bytes.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "container/age/AgeRules.h"

namespace qv::age {

// The whitespace rule, for every reader of the armor: how many of the n bytes at data, from the
// first, are whitespace that may stand around the armor after `counted` such bytes before them.
// It stops at the first byte that is not whitespace, and at one byte beyond the most allowed:
// counted plus the count is above kMaxSpace when there is too much.
std::size_t CountSpace(const unsigned char* data, std::size_t n, std::size_t counted);

// The text form written: each Add appends the lines that its bytes complete (the BEGIN line
// first), End the rest and the END line.
class ArmorWriter {
public:
    void Add(const unsigned char* data, std::size_t n, std::string& text);
    void End(std::string& text);

private:
    static constexpr std::size_t kLineBytes = kColumns / 4 * 3;
    void Begin(std::string& text);
    std::vector<unsigned char> m_held;  // the bytes of a line not yet full
    bool m_begun = false;
};

// The text form read back: each Add takes more of the text and appends the bytes of the lines it
// completes; false (and false ever after) at the first rule it breaks. Done once the END line
// and the whitespace after it ended the text (End tells the reader that no more text follows).
class ArmorReader {
public:
    bool Add(const unsigned char* text, std::size_t n, std::vector<unsigned char>& out);
    bool End();
    bool done() const { return m_stage == Stage::Done; }
    bool broken() const { return m_stage == Stage::Broken; }

private:
    enum class Stage { Before, Begin, Lines, After, Done, Broken };
    bool Line(std::vector<unsigned char>& out);
    bool Break() {
        m_stage = Stage::Broken;
        return false;
    }

    Stage m_stage = Stage::Before;
    std::size_t m_space = 0;  // whitespace before the BEGIN line, or after the END line
    std::string m_line;       // the line being read, without its LF
    std::size_t m_lines = 0;  // lines of base64 so far
    bool m_short = false;     // a line shorter than a full one was read: only END may follow
};

}  // namespace qv::age
