// SPDX-License-Identifier: MIT
// The age format on its own: round trips through sources and sinks, a table of files that break
// one rule each, the passphrase, the work factor and the memory, and the strict base64.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>

#include "AgeTestSupport.h"
#include "container/age/AgeBase64.h"
#include "container/age/AgeFormat.h"

namespace qv::age {
namespace {

using test::AgeParts;
using test::BuildAge;
using test::MemorySink;
using test::MemorySource;
using test::Plaintext;
using test::ScryptStanza;

// Tests the age reader and writer in memory, from whole files down to the base64 decoder.
// EncryptText and DecryptText run the real functions over a string source and sink, while BuildAge
// assembles files part by part, so that one rule can be broken at a time; other damage is done by
// editing the finished string. BadFiles pairs such files with the error they must give. Many tests
// repeat the same file with other thread counts, read sizes or chunks per round, because the
// result must not depend on them.
const std::string kPass = "pass";

// Work factor 4 means N = 2^4 = 16 for scrypt, which keeps the many derivations of these tests
// quick. With threads at 0 the work is done without helper threads.
Options Quick(unsigned threads = 0) {
    Options options;
    options.workFactor = 4;
    options.chunksPerRound = 3;  // several rounds for a few chunks
    options.threads = threads;
    return options;
}

// Step is the number of bytes the source gives per read at the most; SIZE_MAX gives all that is
// asked for.
Outcome DecryptText(const std::string& file, std::string& plain, Options options = Quick(),
                    const std::string& pass = kPass, std::size_t step = SIZE_MAX) {
    MemorySource in(file, step);
    MemorySink out;
    const Outcome outcome =
        Decrypt(reinterpret_cast<const unsigned char*>(pass.data()), pass.size(), in, out, options);
    // Copied on failure as well, so the tests can check what was released before an error.
    plain = out.bytes;
    return outcome;
}

std::string EncryptText(const std::string& plain, Options options = Quick()) {
    MemorySource in(plain);
    MemorySink out;
    const Outcome outcome = Encrypt(reinterpret_cast<const unsigned char*>(kPass.data()),
                                    kPass.size(), in, out, options);
    // Only reports a failure and goes on, since googletest's fatal assertions cannot be used in a
    // function that returns a value.
    EXPECT_TRUE(outcome.ok());
    return out.bytes;
}

TEST(AgeFormat, RoundTripsAtEveryChunkBoundaryBinaryAndArmored) {
    // (40 chunks: more rounds than the threads' ring holds at once)
    for (const std::size_t size : {0u, 1u, 65535u, 65536u, 65537u, 131072u, 5 * 65536u + 77u, 40 * 65536u}) {
        for (const bool armor : {false, true}) {
            for (const unsigned p : {0u, 1u, 3u}) {
                SCOPED_TRACE(testing::Message() << size << (armor ? " armored" : "") << " threads " << p);
                Options options = Quick(p);
                options.armor = armor;
                const std::string plain = Plaintext(size);
                const std::string file = EncryptText(plain, options);
                // An empty file still has one chunk, which is empty; 65536 bytes make one chunk
                // and 65537 make two.
                const std::size_t chunks = size == 0 ? 1 : (size + 65535) / 65536;
                if (!armor) {
                    ASSERT_EQ(file.compare(0, 22, "age-encryption.org/v1\n"), 0);
                    // From the line feed before the MAC line: 4 characters for it and the three
                    // dashes, 1 space, 43 characters of unpadded base64 for the 32 bytes of the
                    // MAC, and the final line feed.
                    const std::size_t header = file.find("\n---") + 4 + 1 + 43 + 1;
                    // After the header come a nonce of 16 bytes and the chunks, each with a tag of
                    // 16 bytes. A text of 65537 bytes thus adds 16 + 65537 + 32.
                    EXPECT_EQ(file.size(), header + 16 + size + 16 * chunks);
                }
                std::string back;
                // A source that gives a few bytes at a time as well as one that gives all.
                ASSERT_TRUE(DecryptText(file, back, Quick(p)).ok());
                EXPECT_TRUE(back == plain);
                // 4093 does not divide the chunk size, so reads end at shifting places inside
                // chunks and the reader has to join the pieces.
                ASSERT_TRUE(DecryptText(file, back, Quick(p), kPass, 4093).ok());
                EXPECT_TRUE(back == plain);
                if (armor) continue;
                // Written at offsets: the payload while the key is derived, the header last.
                std::string placed;
                options.writeAt = [&](std::uint64_t at, const unsigned char* data, std::size_t n) {
                    // Pieces may arrive out of order, the header even last, so the buffer grows to
                    // the furthest end seen and the gaps are filled later.
                    if (placed.size() < at + n) placed.resize(at + n);
                    placed.replace(at, n, reinterpret_cast<const char*>(data), n);
                    return true;
                };
                // With writeAt set the sink must get nothing, so the returned string is empty.
                EXPECT_TRUE(EncryptText(plain, options).empty());
                // Only the sizes can be compared, as the salt, file key and nonce differ between
                // two runs. Whether the placed bytes are right is shown by decrypting them.
                EXPECT_EQ(placed.size(), file.size());
                ASSERT_TRUE(DecryptText(placed, back, Quick(p)).ok());
                EXPECT_TRUE(back == plain);
            }
        }
    }
}

TEST(AgeFormat, EachFileIsNewAndArmorKeepsItsLines) {
    Options options = Quick();
    options.armor = true;
    const std::string a = EncryptText("same", options), b = EncryptText("same", options);
    EXPECT_NE(a, b);  // a new salt, file key and nonce each time
    EXPECT_EQ(a.rfind("-----BEGIN AGE ENCRYPTED FILE-----\n", 0), 0u);
    // The END line has 32 characters, and with its line feed 33.
    EXPECT_EQ(a.substr(a.size() - 33), "-----END AGE ENCRYPTED FILE-----\n");
    // Starts behind the BEGIN line. The END line is measured too, but with 32 columns it cannot be
    // the longest.
    std::size_t at = a.find('\n') + 1, longest = 0;
    for (std::size_t next; (next = a.find('\n', at)) != std::string::npos; at = next + 1)
        longest = std::max(longest, next - at);
    // 64 columns hold 48 bytes, the armor's full line.
    EXPECT_EQ(longest, 64u);
}

// The file is built by a function, so it comes into being only when its row is reached.
struct BadFile {
    const char* name;
    std::function<std::string()> make;
    Error error;
};

// The other parts keep the builder's defaults, so the stanzas are the one thing that differs from
// a sound file.
std::string WithStanzas(std::vector<std::string> stanzas) {
    AgeParts parts;
    parts.stanzas = std::move(stanzas);
    return BuildAge(parts);
}

// Changes the first occurrence only. Text that is not found is reported, and then
// std::string::replace throws std::out_of_range. An edit to the header comes after the MAC was
// computed, so a row that expects Error::Header also shows that the form is judged before the MAC.
std::string Replace(std::string file, const std::string& from, const std::string& to) {
    const std::size_t at = file.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return file.replace(at, from.size(), to);
}

// A chunk is its plaintext and the flag that marks it as last, so wrong combinations can be built;
// the tail is added behind the payload as raw bytes.
std::string WithChunks(std::vector<AgeParts::Chunk> chunks, std::string tail = "") {
    AgeParts parts;
    parts.chunks = std::move(chunks);
    parts.tail = std::move(tail);
    return BuildAge(parts);
}

// Exactly one full chunk, the largest a chunk can be.
const std::string kFull = Plaintext(65536);
const std::string kSalt16 = "c2FsdHNhbHRzYWx0c2FsdA";  // the builder's salt

// A sound file in the text form that ends in "==".
std::string PaddedArmor() {
    // The file grows by one byte with the plaintext, so within three tries its size leaves a
    // remainder of 1 when divided by 3, and then the text form ends in two padding characters.
    // This is the only way out of the loop.
    for (std::string plain = "x";; plain += "x") {
        AgeParts parts;
        parts.plaintext = plain;
        const std::string file = BuildAge(parts);
        if (file.size() % 3 == 1) return test::Armored(file);
    }
}

// The text form of a file written in two pieces: the first one's short last line among others.
std::string ArmoredInTwo(const std::string& file, std::size_t cut) {
    // 48 bytes fill a line of 64 columns, so a cut at a multiple of 48 would leave no short line
    // in the middle.
    EXPECT_NE(cut % 48, 0u);  // (else the lines would be sound)
    const std::string a = test::Armored(file.substr(0, cut)), b = test::Armored(file.substr(cut));
    // Drops the END line of the first half and the BEGIN line of the second, so that only one pair
    // of markers is left.
    return a.substr(0, a.rfind("-----END")) + b.substr(b.find('\n') + 1);
}

// Keeps the line feed before the marker, so the last data line is still complete.
std::string WithoutEnd(const std::string& armored) { return armored.substr(0, armored.rfind("-----END")); }

// The files are grouped by the order in which a reader meets them: header, passphrase stanza, MAC,
// payload and, around it all, the armor. Strings that several rows share are made once here and
// captured by value, as the rows outlive this function.
std::vector<BadFile> BadFiles() {
    const std::string sound = BuildAge({});
    // Two chunks, the first full (it ends 17 bytes before the end), and the same with it damaged.
    const std::string two = WithChunks({{kFull, false}, {"x", true}});
    // The last chunk is one byte and its tag, 1 + 16 = 17, so this is where the first chunk's tag
    // ends.
    const std::size_t firstEnd = two.size() - 17;
    std::string damaged = two;
    // Lies in the first chunk's ciphertext and not in its 16-byte tag. The chunk is full, so 1000
    // bytes back is still inside it.
    damaged[firstEnd - 1000] ^= 1;
    // 20 characters decode to 15 bytes. In the other salt the final A became B: 22 characters
    // carry 132 bits for 16 bytes, and B sets one of the 4 spare bits that must be zero.
    const std::string s15 = "c2FsdHNhbHRzYWx0c2Fs", sNonCanonical = "c2FsdHNhbHRzYWx0c2FsdB";
    const std::string body31(41, 'A'), body33(44, 'A');
    return {
        // the header's lines
        {"CR in the version line", [=] { return Replace(sound, "v1\n", "v1\r\n"); }, Error::Header},
        {"CR in the MAC line", [] { AgeParts p; p.macLineCR = true; return BuildAge(p); }, Error::Header},
        {"another version", [] { AgeParts p; p.version = "age-encryption.org/v2"; return BuildAge(p); },
         Error::UnsupportedVersion},
        {"no stanza", [] { return WithStanzas({""}); }, Error::Header},
        {"stanza without arguments", [] { return WithStanzas({"->\n\n", ScryptStanza("pass")}); }, Error::Header},
        {"two spaces between arguments",
         [] { return Replace(WithStanzas({ScryptStanza("pass")}), "scrypt ", "scrypt  "); }, Error::Header},
        {"space at the end of the stanza line",
         [] { return Replace(WithStanzas({ScryptStanza("pass")}), " 4\n", " 4 \n"); }, Error::Header},
        {"argument byte outside 0x21-0x7E",
         [] { return WithStanzas({"-> x\x7f\n\n"}); }, Error::Header},
        {"body line of 65 columns", [] { return WithStanzas({"-> x\n" + std::string(65, 'A') + "\n\n"}); },
         Error::Header},
        {"48-byte body without its empty line",
         [] { return WithStanzas({"-> x\n" + std::string(64, 'A') + "\n"}); }, Error::Header},
        {"header cut before the MAC", [=] { return sound.substr(0, sound.find("---")); }, Error::Header},
        {"MAC line without its space", [=] { return Replace(sound, "--- ", "---"); }, Error::Header},
        {"MAC of 31 bytes", [=] { const std::size_t at = sound.find("--- ");
                                   return sound.substr(0, at + 4 + 41) + "\n" + sound.substr(at + 4 + 44); },
         Error::Header},
        // base64 in the header
        {"padding in a body", [] { return WithStanzas({"-> x\nAA==\n"}); }, Error::Header},
        {"length of 1 mod 4", [] { return WithStanzas({"-> x\nAAAAA\n"}); }, Error::Header},
        {"unused bits not zero", [] { return WithStanzas({"-> x\nAB\n"}); }, Error::Header},
        {"byte outside the alphabet", [] { return WithStanzas({"-> x\nAA-A\n"}); }, Error::Header},
        {"salt not canonical", [=] { return WithStanzas({ScryptStanza("pass", "4", &sNonCanonical)}); },
         Error::Header},
        // the passphrase stanza
        {"two scrypt stanzas", [] { return WithStanzas({ScryptStanza("pass"), ScryptStanza("pass")}); },
         Error::Header},
        {"scrypt beside another type", [] { return WithStanzas({"-> X25519 abc\nAAAA\n", ScryptStanza("pass")}); },
         Error::Header},
        {"no scrypt stanza: made for keys", [] { return WithStanzas({"-> X25519 abc\nAAAA\n"}); }, Error::ForKeys},
        {"types are case-sensitive", [] { return Replace(WithStanzas({ScryptStanza("pass")}), "scrypt", "Scrypt"); },
         Error::ForKeys},
        {"scrypt with one argument", [=] { return Replace(sound, " 4\n", "\n"); }, Error::Header},
        {"scrypt with three arguments", [=] { return Replace(sound, " 4\n", " 4 4\n"); }, Error::Header},
        {"salt of 15 bytes", [=] { return WithStanzas({ScryptStanza("pass", "4", &s15)}); }, Error::Header},
        {"work factor with a leading zero", [] { return WithStanzas({ScryptStanza("pass", "04")}); }, Error::Header},
        {"work factor zero", [] { return WithStanzas({ScryptStanza("pass", "0")}); }, Error::Header},
        {"work factor with a sign", [] { return WithStanzas({ScryptStanza("pass", "+4")}); }, Error::Header},
        {"work factor above the maximum", [] { return WithStanzas({ScryptStanza("pass", "23")}); },
         Error::WorkFactor},
        {"work factor far above the maximum",
         [] { return WithStanzas({ScryptStanza("pass", "99999999999999999999")}); }, Error::WorkFactor},
        {"body of 31 bytes", [=] { return WithStanzas({ScryptStanza("pass", "4", nullptr, &body31)}); },
         Error::Header},
        {"body of 33 bytes", [=] { return WithStanzas({ScryptStanza("pass", "4", nullptr, &body33)}); },
         Error::Header},
        // the MAC
        {"MAC does not match", [] { AgeParts p; p.soundMac = false; return BuildAge(p); }, Error::HeaderMac},
        // the payload
        {"nonce of 15 bytes", [=] { return sound.substr(0, sound.find("---") + 48 + 15); }, Error::Truncated},
        {"no chunk", [=] { return sound.substr(0, sound.find("---") + 48 + 16); }, Error::Truncated},
        {"last chunk missing", [] { return WithChunks({{kFull, false}}); }, Error::Truncated},
        {"empty last chunk after others", [] { return WithChunks({{kFull, false}, {"", true}}); }, Error::Payload},
        {"last flag on a short chunk that is not last",
         [] { return WithChunks({{"abc", true}, {"def", true}}); }, Error::Payload},
        {"chunks swapped", [] {
             std::string a = WithChunks({{kFull, false}, {"x", true}});
             std::string b = WithChunks({{"x", false}, {kFull, true}});
             // Puts together the header and nonce of one file, the 17 bytes of the other file's
             // short chunk, and then the full chunk of 65536 + 16 = 65552 bytes. A reader takes up
             // to 65552 bytes for the first chunk, so it gets the short chunk together with the
             // beginning of the full one, and the tag cannot match.
             return a.substr(0, a.size() - 65536 - 16 - 17) + b.substr(b.size() - 17 - 65552, 17) +
                    a.substr(a.size() - 65552 - 17, 65552); }, Error::Payload},
        {"tag damaged", [=] { std::string f = sound; f.back() ^= 1; return f; }, Error::Payload},
        {"a byte after a short last chunk", [] { return WithChunks({{"abc", true}}, "x"); }, Error::Payload},
        {"bytes after a full last chunk", [] { return WithChunks({{kFull, true}}, "xyz"); }, Error::TrailingData},
        {"a chunk after the last", [] { return WithChunks({{kFull, true}, {"abc", true}}); }, Error::TrailingData},
        // the armor
        {"armor with a header line",
         [=] { return Replace(test::Armored(sound), "-----\n", "-----\nComment: x\n"); }, Error::Armor},
        {"armor with a blank line", [=] { return Replace(test::Armored(sound), "-----\n", "-----\n\n"); },
         Error::Armor},
        {"armor line of 63 columns before others", [=] {
             std::string a = test::Armored(sound);
             const std::size_t first = a.find('\n') + 1;
             // Takes one character out of the first data line, which leaves 63 columns with
             // further lines after it.
             return a.erase(first + 62, 1); }, Error::Armor},
        {"armor line of 65 columns", [=] {
             std::string a = test::Armored(sound);
             // The character at offset 64 is the line feed, so erasing it joins the first two data
             // lines into one that is too long.
             return a.erase(a.find('\n') + 1 + 64, 1); }, Error::Armor},
        {"armor without END", [=] { return WithoutEnd(test::Armored(sound)); }, Error::Armor},
        // the armor broken after a chunk: what went wrong first, whatever the rounds' size
        {"damaged chunk before a short armor line among others",
         [=] { return ArmoredInTwo(damaged, firstEnd + 4); }, Error::Payload},
        {"damaged chunk ending in a short armor line among others",
         [=] { return ArmoredInTwo(damaged, firstEnd); }, Error::Payload},
        {"damaged chunk before an armor without END", [=] { return WithoutEnd(test::Armored(damaged)); },
         Error::Payload},
        {"sound chunk before a short armor line among others", [=] { return ArmoredInTwo(two, firstEnd + 4); },
         Error::Armor},
        {"full last chunk before an armor without END",
         [] { return WithoutEnd(test::Armored(WithChunks({{kFull, true}}))); }, Error::Armor},
        {"armor with text after END", [=] { return test::Armored(sound) + "x\n"; }, Error::Armor},
        {"armor with too much whitespace after END", [=] { return test::Armored(sound) + std::string(1025, ' '); },
         Error::Armor},
        {"armor without padding", [] { return Replace(PaddedArmor(), "==\n-----END", "\n-----END"); },
         Error::Armor},
        {"armor padding bits not zero", [] {
             std::string a = PaddedArmor();
             // The last group holds one byte in two characters, and the second carries only 2 bits
             // of it. A sound one is therefore A, Q, g or w, so the change below really alters the
             // text.
             const std::size_t at = a.rfind("==\n-----END") - 1;  // its low 4 bits are unused
             a[at] = a[at] == 'B' ? 'C' : 'B';  // both leave unused bits set
             return a; }, Error::Armor},
        {"armor BEGIN misspelt", [=] { return Replace(test::Armored(sound), "BEGIN AGE", "BEGIN AGF"); },
         Error::Header},
        {"armor after 1,025 bytes of whitespace", [=] { return std::string(1025, '\n') + test::Armored(sound); },
         Error::Header},
    };
}

// Each file read whole, in steps of 7 bytes (as a pipe may give them) one chunk a round, and one
// chunk a round with threads that read ahead: the same error every way. Nothing goes out but,
// one chunk a round, a sound first chunk before what went wrong after it.
TEST(AgeFormat, RefusesEachBrokenRuleWithItsErrorAndReleasesNothing) {
    // One way of reading the same file; the error has to be equal for all of them.
    struct Reading {
        std::size_t step;
        unsigned chunksPerRound, threads;
    };
    const Reading readings[] = {{SIZE_MAX, 3, 0}, {7, 1, 0}, {SIZE_MAX, 1, 2}};
    for (const BadFile& row : BadFiles()) {
        const std::string file = row.make();
        for (const Reading& reading : readings) {
            SCOPED_TRACE(testing::Message() << row.name << "; step " << reading.step << ", chunks a round "
                                            << reading.chunksPerRound << ", threads " << reading.threads);
            int derivations = 0;
            Options options = Quick(reading.threads);
            options.chunksPerRound = reading.chunksPerRound;
            // The callback stands around the derivation and has to call it itself, which lets the
            // test count how often the costly step is reached.
            options.runDerivation = [&](std::uint64_t, const std::function<void()>& derive) {
                ++derivations;
                derive();
                return true;
            };
            std::string plain;
            const Outcome outcome = DecryptText(file, plain, options, kPass, reading.step);
            EXPECT_EQ(outcome.error, row.error);
            // With three chunks a round nothing may be released. With one a round, a sound full
            // chunk is its own round and may go out before the fault behind it is met.
            EXPECT_TRUE(plain.empty() || (reading.chunksPerRound == 1 && plain == kFull));
            // These errors can be told from the header alone, so no scrypt work may be spent on
            // them. Armor errors are left out, because the armor can also break after the payload
            // has begun.
            const bool beforeDerivation = row.error == Error::Header || row.error == Error::ForKeys ||
                                          row.error == Error::WorkFactor ||
                                          row.error == Error::UnsupportedVersion;
            if (beforeDerivation) {
                EXPECT_EQ(derivations, 0);
            }
        }
    }
}

// Damage far into a file of many rounds: the rounds before the damaged one go out whole, none
// after it, and the error is the same alone and with threads (whose ring of rounds reads ahead).
TEST(AgeFormat, DamageLateInAFileStopsAtItsRound) {
    // Must equal chunksPerRound in Quick, as the expected lengths below are computed from it.
    const std::size_t perRound = 3;  // Quick()'s
    std::vector<AgeParts::Chunk> chunks;
    std::string plain;
    for (int i = 0; i < 40; ++i) {
        // 65536 bytes taken i bytes further into the sample text, so all chunks are full but start
        // at different places, which lets a swapped or repeated chunk show. Only chunk 39 has the
        // last flag.
        chunks.push_back({Plaintext(65536 + i).substr(i), i == 39});
        plain += chunks.back().plaintext;
    }
    const std::string sound = WithChunks(chunks);
    // A sealed chunk is 65536 + 16 = 65552 bytes, so counting 40 of them back from the end finds
    // the start without knowing the header's length.
    const std::size_t payload = sound.size() - 40 * 65552;  // where chunk 0 begins
    struct Row {
        const char* name;
        std::string file;
        Error error;
        std::size_t released;  // chunks
    };
    std::string damaged = sound;
    // Round 8 holds chunks 24 to 26, so the eight rounds before it release 24 chunks, and sound
    // chunk 24 is held back with the damaged one.
    damaged[payload + 25 * 65552 + 100] ^= 1;  // chunk 25, in round 8
    // 30 chunks, none flagged as last. Chunks 27 to 29 form round 9, which is held back because
    // the file ends there; the nine rounds before it release 27 chunks.
    std::vector<AgeParts::Chunk> cut(chunks.begin(), chunks.begin() + 30);
    const Row rows[] = {
        {"chunk 25 damaged", damaged, Error::Payload, 8 * perRound},
        {"cut after chunk 29", WithChunks(cut), Error::Truncated, 9 * perRound},
        {"bytes after the last chunk", sound + "x", Error::TrailingData, 13 * perRound},
        {"sound", sound, Error::None, 40},
    };
    for (const Row& row : rows) {
        // With threads, later rounds may already be read when the fault is found; none of their
        // plaintext may come out.
        for (const unsigned threads : {0u, 1u, 3u}) {
            SCOPED_TRACE(testing::Message() << row.name << ", threads " << threads);
            std::string back;
            EXPECT_EQ(DecryptText(row.file, back, Quick(threads)).error, row.error);
            // The released text must be an exact beginning of the plaintext. For the sound file 40
            // chunks are all of it.
            EXPECT_TRUE(back == plain.substr(0, row.released * 65536));
            // Says in numbers how much came out, which the check above does not.
            EXPECT_EQ(back.size(), std::min(plain.size(), row.released * 65536));
        }
    }
}

TEST(AgeFormat, SoundVariantsOpen) {
    // The builder's default parts: the passphrase "pass" and the plaintext "hello".
    const std::string sound = BuildAge({});
    const std::string full48 = "-> x\n" + std::string(64, 'A') + "\n\n";
    struct Row {
        const char* name;
        std::string file;
        std::string plain;
    };
    AgeParts whole;
    // When the text fills its chunks exactly, the last full one carries the flag and no empty
    // chunk follows; the table above refuses that empty chunk.
    whole.chunks = {{kFull, false}, {kFull, true}};
    const Row rows[] = {
        {"plain", sound, "hello"},
        {"armor with CRLF", test::Armored(sound, "\r\n"), "hello"},
        {"armor after whitespace and before more", " \t\n" + test::Armored(sound) + "\n\n ", "hello"},
        {"armor without the last LF", test::Armored(sound).substr(0, test::Armored(sound).size() - 1), "hello"},
        {"a multiple of 64 KiB ends with a full last chunk", BuildAge(whole), kFull + kFull},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::string plain;
        const Outcome outcome = DecryptText(row.file, plain);
        EXPECT_EQ(outcome.error, Error::None);
        // A plain truth check, since googletest would otherwise print both texts, here up to 128
        // KiB, on a failure.
        EXPECT_TRUE(plain == row.plain);
    }
    (void)full48;
}

TEST(AgeFormat, WrongPassphraseReleasesNothing) {
    // More than one chunk, so there would be plaintext to release if the passphrase were checked
    // too late.
    const std::string file = EncryptText(Plaintext(70000));
    std::string plain;
    // Differs from the right one in the case of one letter. The error must name the passphrase and
    // not the payload.
    EXPECT_EQ(DecryptText(file, plain, Quick(), "pasS").error, Error::Passphrase);
    EXPECT_TRUE(plain.empty());
}

TEST(AgeFormat, WorkFactorAndMemoryAreCheckedBeforeAnyDerivation) {
    Options writer = Quick();
    // N = 2^12 = 4096, and scrypt with r = 8 needs 128 * 8 * 4096 = 4,194,304 bytes. The rows lie
    // at the edges: a maximum one below the factor, memory one byte short, and memory that just
    // suffices.
    writer.workFactor = 12;
    const std::string file = EncryptText("x", writer);
    struct Row {
        int maxWorkFactor;
        std::uint64_t memory;
        Error error;
        int derivations;
    };
    const Row rows[] = {
        {11, UINT64_MAX, Error::WorkFactor, 0},
        {12, 128 * 8 * 4096 - 1, Error::Memory, 0},
        {12, 128 * 8 * 4096, Error::None, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.maxWorkFactor);
        Options options = Quick();
        options.maxWorkFactor = row.maxWorkFactor;
        options.availableMemory = row.memory;
        int derivations = 0;
        // Refusals must come with a count of 0, so the limits are checked before the time and
        // memory are spent.
        options.runDerivation = [&](std::uint64_t, const std::function<void()>& derive) {
            ++derivations;
            derive();
            return true;
        };
        std::string plain;
        EXPECT_EQ(DecryptText(file, plain, options).error, row.error);
        EXPECT_EQ(derivations, row.derivations);
    }
}

TEST(AgeFormat, RecognisesByFirstBytes) {
    // atEnd says that no more bytes will follow, which forces a decision. After
    // "age-encryption.org/v1" an x could still come and make it another version, so the answer is
    // NeedMore; at the end of the input the same bytes are Age. The rows with 1024 and 1025 spaces
    // mark the most whitespace allowed before the armor.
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
        {"age-encryption.org/v", true, Kind::OtherVersion},
        {"age-encr", false, Kind::NeedMore},
        {"age-encr", true, Kind::Other},
        {"\n \t-----BEGIN AGE ENCRYPTED FILE-----\n", false, Kind::Armored},
        {std::string(1024, ' ') + "-----BEGIN AGE ENCRYPTED FILE-----", false, Kind::Armored},
        {std::string(1025, ' ') + "-----BEGIN AGE ENCRYPTED FILE-----", false, Kind::Other},
        {"-----BEGIN PGP MESSAGE-----", false, Kind::Other},
        {"age-encryption.ORG/v1\n", false, Kind::Other},
        {std::string("\x9a\x01gibberish", 11), false, Kind::Other},
    };
    for (const Row& row : rows) {
        // Shortened, because two of the rows begin with more than a thousand spaces.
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
    // Canonical means that the spare bits are zero. "YQ" is "a", but "YR" has the same 8 data bits
    // and a spare bit set, so it is refused; "YWJ" fails beside "YWI" for the same reason. Padding
    // is refused by the unpadded decoder and required by the padded one, while "YWJj" needs none
    // and passes both.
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
        // After a refusal the content of out is not looked at; only the return value counts.
        if (ok) {
            EXPECT_EQ(std::string(out.begin(), out.end()), row.bytes);
        }
        if (ok) {
            // Encoding the bytes again must give the very same text, so an accepted text is the
            // only spelling of its bytes.
            EXPECT_EQ(EncodeBase64(out.data(), out.size(), row.padded), row.text);
        }
    }
}

}  // namespace
}  // namespace qv::age
