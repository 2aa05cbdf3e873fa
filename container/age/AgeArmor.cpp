// SPDX-License-Identifier: MIT
#include "container/age/AgeArmor.h"

#include <algorithm>
#include <cstring>

#include "container/age/AgeBase64.h"

namespace qv::age {

// Turns bytes into armored text and back, in pieces of any size. The writer holds back bytes until
// a line is full, so its caller must call End to get the remainder and the END line. The reader is
// a state machine: Add skips the whitespace around the armor and gathers text into m_line, Line
// judges each whole line and moves the stage on, and End decides whether the text may stop there.
// A broken rule goes through Break, and no stage leads out of Broken.
std::size_t CountSpace(const unsigned char* data, std::size_t n, std::size_t counted) {
    // The limit is one byte past the allowance, so a caller can tell too much from just enough.
    // With kMaxSpace already counted it is 1; beyond that it is 0, as the subtraction would wrap.
    const std::size_t most = counted > kMaxSpace ? 0 : kMaxSpace + 1 - counted;
    std::size_t space = 0;
    while (space < n && space < most && IsSpace(data[space])) ++space;
    return space;
}

void ArmorWriter::Begin(std::string& text) {
    if (m_begun) return;
    text += kArmorBegin;
    text += '\n';
    m_begun = true;
}

void ArmorWriter::Add(const unsigned char* data, std::size_t n, std::string& text) {
    Begin(text);
    while (n > 0) {
        const std::size_t take = std::min(n, kLineBytes - m_held.size());
        m_held.insert(m_held.end(), data, data + take);
        data += take;
        n -= take;
        // A full line leaves at once, so m_held has room at the top of the loop and take is never
        // 0. Of 50 bytes, 48 make a 64-column line and 2 wait.
        if (m_held.size() == kLineBytes) {
            text += EncodeBase64(m_held.data(), m_held.size(), true);
            text += '\n';
            m_held.clear();
        }
    }
}

void ArmorWriter::End(std::string& text) {
    // Without any Add before it, the BEGIN line is still due.
    Begin(text);
    if (!m_held.empty()) text += EncodeBase64(m_held.data(), m_held.size(), true) + "\n";
    m_held.clear();
    text += kArmorEnd;
    text += '\n';
}

bool ArmorReader::Add(const unsigned char* text, std::size_t n, std::vector<unsigned char>& out) {
    // The longest line a rule lets through, with a CR before its LF: more is broken either way.
    constexpr std::size_t kLongest = sizeof kArmorBegin + 1;
    std::size_t at = 0;
    while (at < n) {
        switch (m_stage) {
            case Stage::Before:
            case Stage::After: {
                const std::size_t space = CountSpace(text + at, n - at, m_space);
                m_space += space;
                at += space;
                if (m_space > kMaxSpace) return Break();
                if (at == n) break;
                // The dash is not consumed: it becomes the first byte of m_line in the next stage.
                if (m_stage == Stage::After || text[at] != '-') return Break();
                m_stage = Stage::Begin;
                break;
            }
            case Stage::Begin:
            case Stage::Lines: {
                const void* lf = std::memchr(text + at, '\n', n - at);
                const std::size_t end = lf ? static_cast<std::size_t>(static_cast<const unsigned char*>(lf) - text) : n;
                m_line.append(reinterpret_cast<const char*>(text + at), end - at);
                // Checked before the LF arrives, so a line that never ends cannot grow m_line from
                // piece to piece.
                if (m_line.size() > (m_stage == Stage::Begin ? kLongest : kColumns + 1)) return Break();
                at = lf ? end + 1 : n;
                if (lf && !Line(out)) return false;
                break;
            }
            case Stage::Done:  // (the END line's whitespace is Stage::After)
            case Stage::Broken: return Break();
        }
    }
    return true;
}

// A whole line (m_line, without its LF; a CR before the LF is not part of it).
bool ArmorReader::Line(std::vector<unsigned char>& out) {
    std::string line;
    line.swap(m_line);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (m_stage == Stage::Begin) {
        if (line != kArmorBegin) return Break();
        m_stage = Stage::Lines;
        return true;
    }
    if (line == kArmorEnd) {
        if (m_lines == 0) return Break();
        m_stage = Stage::After;
        // The whitespace after END gets an allowance of its own.
        m_space = 0;
        return true;
    }
    if (m_short || line.empty() || line.size() > kColumns) return Break();
    if (line.size() < kColumns) m_short = true;  // only END may follow
    if (!DecodePaddedBase64(line.data(), line.size(), out)) return Break();
    // A line of 64 columns can end in padding too (47 bytes do), and it is just as final as a
    // short one.
    if (line.back() == '=') m_short = true;
    ++m_lines;
    return true;
}

bool ArmorReader::End() {
    if (m_stage == Stage::After || m_stage == Stage::Done) {
        m_stage = Stage::Done;
        return true;
    }
    // A last line without its LF can only be END.
    if (m_stage == Stage::Lines && !m_line.empty()) {
        std::string line = m_line;
        if (line.back() == '\r') line.pop_back();
        if (line == kArmorEnd && m_lines > 0) {
            m_stage = Stage::Done;
            return true;
        }
    }
    return Break();
}

}  // namespace qv::age
