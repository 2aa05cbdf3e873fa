// SPDX-License-Identifier: MIT
#include "TestData.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace qvtest {

// Loads tab-separated vector files and converts between bytes and hexadecimal text for the crypto
// tests. ReadTable pulls a whole file through ReadText and cuts it into rows of fields, which a
// test then decodes with FromHex; ToHex turns computed bytes back into text for comparison.
std::string DataPath(const std::string& name) { return std::string(QV_TEST_DATA_DIR) + "/" + name; }

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::vector<std::string>> ReadTable(const std::string& path) {
    std::vector<std::vector<std::string>> rows;
    std::istringstream in(ReadText(path));
    std::string line;
    while (std::getline(in, line)) {
        // The file is read in binary mode, so a CRLF line still ends in its carriage return here.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> fields;
        std::size_t start = 0;
        for (;;) {
            const std::size_t tab = line.find('\t', start);
            // Without a further tab the count npos - start is huge and substr stops at the line's
            // end. Empty fields are kept: "a\t\tb" gives three.
            fields.push_back(line.substr(start, tab - start));
            if (tab == std::string::npos) break;
            start = tab + 1;
        }
        rows.push_back(fields);
    }
    return rows;
}

static int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    throw std::invalid_argument("not a hex digit");
}

Bytes FromHex(const std::string& hex) {
    if (hex.size() % 2 != 0) throw std::invalid_argument("odd hex length");
    Bytes out;
    for (std::size_t i = 0; i < hex.size(); i += 2)
        out.push_back(static_cast<unsigned char>(HexValue(hex[i]) * 16 + HexValue(hex[i + 1])));
    return out;
}

std::string ToHex(const unsigned char* data, std::size_t size) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (std::size_t i = 0; i < size; ++i) {
        // Upper-case digits, high half first: 47 becomes "2F". Expected values must be upper case
        // too.
        out += digits[data[i] >> 4];
        out += digits[data[i] & 15];
    }
    return out;
}

}  // namespace qvtest
