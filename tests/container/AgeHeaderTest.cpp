// SPDX-License-Identifier: MIT
// The age header on its own: recognised by its first bytes, parsed as its bytes come (every cut
// of a header asks for more, never gives another verdict), a long one of many stanzas, the
// length a new header takes, and the strict base64 of its lines. (Every rule a header breaks:
// the table of AgeBadFiles.cpp, in AgeCodecTest and AgeEngineTest.)
#include <gtest/gtest.h>

#include <cstring>

#include "AgeTestSupport.h"
#include "container/age/AgeBase64.h"
#include "container/age/AgeHeader.h"

namespace qv::age {
namespace {

const unsigned char* Bytes(const std::string& text) { return reinterpret_cast<const unsigned char*>(text.data()); }

HeaderParse Parse(const std::string& bytes, bool end) {
    Header header;
    return ParseHeader(Bytes(bytes), bytes.size(), end, header);
}

TEST(AgeHeader, EveryCutAsksForMoreAndTheWholeParses) {
    const std::string file = test::BuildAge({});
    const std::size_t text = file.find("\n---") + 4 + 1 + 43 + 1;
    const HeaderParse whole = Parse(file, true);
    ASSERT_EQ(whole.kind, HeaderParse::Kind::Parsed);
    EXPECT_EQ(whole.bytes, text);
    for (std::size_t cut = 0; cut < text; ++cut) {
        SCOPED_TRACE(cut);
        const HeaderParse more = Parse(file.substr(0, cut), false);
        ASSERT_EQ(more.kind, HeaderParse::Kind::NeedMore);
        EXPECT_GT(more.bytes, cut);
        const HeaderParse ended = Parse(file.substr(0, cut), true);
        EXPECT_EQ(ended.kind, HeaderParse::Kind::Refused);
        EXPECT_EQ(ended.error, Error::Header);
    }
}

// A header of many stanzas, longer than any first look at a file: parsed whole, made for keys.
TEST(AgeHeader, ALongHeaderIsReadWhole) {
    std::vector<std::string> stanzas(200, "-> X25519 " + std::string(43, 'A') + "\n" + std::string(43, 'A') + "\n");
    test::AgeParts parts;
    parts.stanzas = stanzas;
    const std::string file = test::BuildAge(parts);
    ASSERT_GT(file.find("\n---"), 16000u);
    Header header;
    const HeaderParse parse = ParseHeader(Bytes(file), file.size(), true, header);
    ASSERT_EQ(parse.kind, HeaderParse::Kind::Parsed);
    EXPECT_EQ(header.stanzas.size(), 200u);
    ScryptFields fields;
    EXPECT_EQ(CheckStanza(header, 22, UINT64_MAX, fields), Error::ForKeys);
    // Past the most a header may take: damaged, as soon as that is clear.
    const std::string huge = std::string(kVersionLine) + "\n-> x\n" + std::string(kMaxHeaderBytes, 'A');
    EXPECT_EQ(Parse(huge, false).kind, HeaderParse::Kind::Refused);
}

// The passphrase stanza's work factor and its memory are judged before anything is derived.
// A stanza's body ends with a line shorter than 64 columns: a body whose last line is full (48
// bytes, 64 columns) is followed by an empty line, and without it the header is damaged.
TEST(AgeHeader, AFullLastBodyLineIsFollowedByAnEmptyOne) {
    const std::string start = std::string(kVersionLine) + "\n-> test\n" + std::string(64, 'A') + "\n";
    const std::string mac = "--- " + std::string(43, 'A') + "\n";
    Header header;
    const std::string good = start + "\n" + mac;
    const HeaderParse parse = ParseHeader(Bytes(good), good.size(), true, header);
    ASSERT_EQ(parse.kind, HeaderParse::Kind::Parsed);
    EXPECT_EQ(parse.bytes, good.size());
    ASSERT_EQ(header.stanzas.size(), 1u);
    EXPECT_EQ(header.stanzas[0].body.size(), 48u);
    EXPECT_EQ(Parse(start + mac, true).kind, HeaderParse::Kind::Refused);
    EXPECT_EQ(Parse(start + mac, false).kind, HeaderParse::Kind::Refused);
}

TEST(AgeHeader, TheStanzaIsJudgedAgainstTheMostWorkFactorAndTheMemory) {
    test::AgeParts parts;
    parts.stanzas = {test::ScryptStanza("pass", "12")};
    const std::string file = test::BuildAge(parts);
    Header header;
    ASSERT_EQ(ParseHeader(Bytes(file), file.size(), true, header).kind, HeaderParse::Kind::Parsed);
    struct Row {
        int maxWorkFactor;
        std::uint64_t memory;
        Error error;
    };
    const Row rows[] = {
        {11, UINT64_MAX, Error::WorkFactor},
        {12, 128 * 8 * 4096 - 1, Error::Memory},
        {12, 128 * 8 * 4096, Error::None},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.maxWorkFactor);
        ScryptFields fields;
        EXPECT_EQ(CheckStanza(header, row.maxWorkFactor, row.memory, fields), row.error);
        if (row.error == Error::None) {
            EXPECT_EQ(fields.workFactor, 12);
        }
    }
}

TEST(AgeHeader, ANewHeaderTakesTheLengthItsWorkFactorTells) {
    SecretBytes wrapKey(kKeyBytes), fileKey(kKeyBytes);
    const unsigned char salt[kSaltBytes] = {1}, nonce[kPayloadNonceBytes] = {2};
    for (int workFactor = kLeastWorkFactor; workFactor <= kGreatestWorkFactor; ++workFactor) {
        std::string header;
        ASSERT_TRUE(MakeHeader(wrapKey, fileKey, salt, workFactor, nonce, header));
        EXPECT_EQ(header.size(), HeaderLength(workFactor)) << workFactor;
        EXPECT_EQ(std::memcmp(header.data() + header.size() - sizeof nonce, nonce, sizeof nonce), 0);
    }
}

TEST(AgeHeader, RecognisesByFirstBytes) {
    struct Row {
        std::string bytes;
        bool atEnd;
        Kind kind;
    };
    const Row rows[] = {
        {"age-encryption.org/v1\n-> ", false, Kind::Age},
        {"age-encryption.org/v2\n", false, Kind::OtherVersion},
        {"age-encryption.org/v1x", false, Kind::OtherVersion},
        {"age-encryption.org/v1\r\n", false, Kind::Age},
        {"age-encryption.org/v1", false, Kind::NeedMore},
        {"age-encryption.org/v1", true, Kind::Age},
        // A file that ends within its first line: a cut header, whatever its version.
        {"age-encryption.org/v", true, Kind::Age},
        {"age-encryption.org/", true, Kind::Age},
        {"age-encryption.org/v2", true, Kind::Age},
        {"age-encr", false, Kind::NeedMore},
        {"age-encr", true, Kind::Other},
        {"\n \t-----BEGIN AGE ENCRYPTED FILE-----\n", false, Kind::Armored},
        {std::string(1024, ' ') + "-----BEGIN AGE ENCRYPTED FILE-----", false, Kind::Armored},
        // Meant as armor, and broken (its reader refuses it): too much whitespace, a byte-order
        // mark, a BEGIN line in another case.
        {std::string(1025, ' ') + "-----BEGIN AGE ENCRYPTED FILE-----", false, Kind::Armored},
        {std::string(1100, ' '), false, Kind::Armored},
        {"\xEF\xBB\xBF-----BEGIN AGE ENCRYPTED FILE-----\n", false, Kind::Armored},
        {"-----begin age encrypted file-----\n", false, Kind::Armored},
        {std::string(1100, ' '), true, Kind::Other},
        {"-----BEGIN AGE", true, Kind::Other},
        {"-----BEGIN PGP MESSAGE-----", false, Kind::Other},
        {"age-encryption.ORG/v1\n", false, Kind::Other},
        {std::string("\x9a\x01gibberish", 11), false, Kind::Other},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.bytes.substr(0, 30));
        EXPECT_EQ(Recognise(reinterpret_cast<const unsigned char*>(row.bytes.data()),
                            row.bytes.size(), row.atEnd),
                  row.kind);
    }
}

TEST(AgeBase64, DecodesOnlyCanonicalText) {
    struct Row {
        const char* text;
        bool padded;
        bool ok;
        const char* bytes;
    };
    const Row rows[] = {
        {"", false, true, ""},       {"YQ", false, true, "a"},     {"YWI", false, true, "ab"},
        {"YWJj", false, true, "abc"}, {"YR", false, false, ""},    {"YWJ", false, false, ""},
        {"YQ==", false, false, ""},  {"Y", false, false, ""},      {"YW J", false, false, ""},
        {"YW-j", false, false, ""},  {"YQ==", true, true, "a"},    {"YWI=", true, true, "ab"},
        {"YQ", true, false, ""},     {"YR==", true, false, ""},    {"Y===", true, false, ""},
        {"YQ=a", true, false, ""},   {"=YWI", true, false, ""},    {"YWJj", true, true, "abc"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        std::vector<unsigned char> out;
        const bool ok = row.padded ? DecodePaddedBase64(row.text, strlen(row.text), out)
                                   : DecodeBase64(row.text, strlen(row.text), out);
        EXPECT_EQ(ok, row.ok);
        if (ok) {
            EXPECT_EQ(std::string(out.begin(), out.end()), row.bytes);
        }
        if (ok) {
            EXPECT_EQ(EncodeBase64(out.data(), out.size(), row.padded), row.text);
        }
    }
}

}  // namespace
}  // namespace qv::age
