// SPDX-License-Identifier: MIT
// Files that break one rule of the format each, with the error each gives.
#include <gtest/gtest.h>

#include "AgeTestSupport.h"

namespace qv::age::test {

// Built on first use and kept for the program's life, so the reference stays valid and later
// callers share one string. AgeCodecTest compares the plaintext released before a fault with this
// same string, so a row whose first chunk decrypts must use it for that chunk.
const std::string& Full() {
    static const std::string full = Plaintext(kChunkBytes);
    return full;
}

namespace {

// Puts the given stanzas in place of the default ones and leaves the other parts at their
// defaults, so a row built with it differs from a default file in its stanzas. Each string is a
// whole stanza, line ends included, as in "-> x\nAA==\n".
std::string WithStanzas(std::vector<std::string> stanzas) {
    AgeParts parts;
    parts.stanzas = std::move(stanzas);
    return BuildAge(parts);
}

}  // namespace

// Changes the first match only, in its own copy of the file. Rows lean on that: "-----\n" first
// occurs at the end of the BEGIN line, so replacing it puts text right below BEGIN and leaves the
// END line alone.
std::string Replace(std::string file, const std::string& from, const std::string& to) {
    const std::size_t at = file.find(from);
    // A pattern that is not there must fail the test, or a row would pass off an unbroken file as
    // broken. The check does not stop the function: the replace below then throws
    // std::out_of_range, as its position is npos.
    EXPECT_NE(at, std::string::npos) << from;
    return file.replace(at, from.size(), to);
}

// Each chunk carries its own last flag, taken as the caller gives it, so a row can set the flag
// too early, leave it out or set it twice. The tail stands for bytes after the chunks.
std::string WithChunks(std::vector<AgeParts::Chunk> chunks, std::string tail) {
    AgeParts parts;
    parts.chunks = std::move(chunks);
    parts.tail = std::move(tail);
    return BuildAge(parts);
}

namespace {

// A sound file in the text form that ends in "==".
std::string PaddedArmor() {
    // Each added character makes the file one byte longer, so the remainder by 3 steps through its
    // values and the loop ends within three rounds. A remainder of 1 leaves a single byte for the
    // last base64 group, which is then two characters and "==".
    for (std::string plain = "x";; plain += "x") {
        AgeParts parts;
        parts.plaintext = plain;
        const std::string file = BuildAge(parts);
        if (file.size() % 3 == 1) return test::Armored(file);
    }
}

// The text form of a file written in two pieces: the first one's short last line among others.
std::string ArmoredInTwo(const std::string& file, std::size_t cut) {
    EXPECT_NE(cut % 48, 0u);  // (else the lines would be sound)
    // A full line of 64 columns holds 48 bytes. A cut at any other place ends the first text in a
    // line that is shorter or padded, which only the last line may be.
    const std::string a = test::Armored(file.substr(0, cut)), b = test::Armored(file.substr(cut));
    // Drops the END line of the first text and the BEGIN line of the second, so one BEGIN and one
    // END remain and the short line in the middle is the only fault.
    return a.substr(0, a.rfind("-----END")) + b.substr(b.find('\n') + 1);
}

// Searches from the back and cuts at the END line itself: the base64 lines before it stay whole,
// the last with its line end.
std::string WithoutEnd(const std::string& armored) { return armored.substr(0, armored.rfind("-----END")); }

}  // namespace

// A row is a name, a function that builds the file and the error expected. AgeCodecTest sets rules
// for new rows: a file that the codec does not recognise must expect Error::Header, and one
// refused for its header, version, recipients or work factor must be refused before any key is
// derived.
std::vector<BadFile> BadFiles() {
    // Rows edit this file by its text. They count on its scrypt line ending in " 4\n" and on "---"
    // first occurring at the MAC line. That line takes 48 bytes (4 for "--- ", 43 of base64, 1
    // line end), so the nonce starts 48 bytes after the match.
    const std::string sound = BuildAge({});
    // Two chunks, the first full (it ends 17 bytes before the end), and the same with it damaged.
    const std::string two = WithChunks({{Full(), false}, {"x", true}});
    // The last chunk holds one byte of text and a tag of 16, which makes the 17. This offset is
    // thus the first byte after the full chunk, and the armor rows cut there or 4 bytes later.
    const std::size_t firstEnd = two.size() - 17;
    std::string damaged = two;
    // A flipped bit 1,000 bytes before the chunk's end lies in its encrypted text, ahead of the
    // 16-byte tag. The header and the second chunk stay as they were, so the first chunk alone
    // fails its check.
    damaged[firstEnd - 1000] ^= 1;
    // 20 characters of base64 give 15 bytes, one less than a salt has. 22 characters give 132 bits
    // for 16 bytes, and the final B sets one of the 4 bits left over. The rows pass the address of
    // the copy their lambda holds, which lives as long as the row.
    const std::string s15 = "c2FsdHNhbHRzYWx0c2Fs", sNonCanonical = "c2FsdHNhbHRzYWx0c2FsdB";
    const std::string body31(41, 'A'), body33(44, 'A');
    // The files are built when a row's function is called, after this function has returned. Rows
    // that use the strings above therefore capture them by value; a capture by reference would
    // dangle.
    return {
        // the header's lines
        {"version line cut after its prefix", [] { return std::string("age-encryption.org/"); }, Error::Header},
        {"version line cut", [] { return std::string("age-encryption.org/v"); }, Error::Header},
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
        {"last chunk missing", [] { return WithChunks({{Full(), false}}); }, Error::Truncated},
        {"empty last chunk after others", [] { return WithChunks({{Full(), false}, {"", true}}); }, Error::Payload},
        {"last flag on a short chunk that is not last",
         [] { return WithChunks({{"abc", true}, {"def", true}}); }, Error::Payload},
        {"chunks swapped", [] {
             std::string a = WithChunks({{Full(), false}, {"x", true}});
             std::string b = WithChunks({{"x", false}, {Full(), true}});
             // After the header and nonce of a come the 17 bytes of the sealed "x" from b, then
             // the full chunk from a. A reader takes chunks by position: its first 65,552 bytes
             // are those 17 and 65,535 of the full chunk, which cannot pass as one.
             return a.substr(0, a.size() - 65536 - 16 - 17) + b.substr(b.size() - 17 - 65552, 17) +
                    a.substr(a.size() - 65552 - 17, 65552); }, Error::Payload},
        {"tag damaged", [=] { std::string f = sound; f.back() ^= 1; return f; }, Error::Payload},
        {"a byte after a short last chunk", [] { return WithChunks({{"abc", true}}, "x"); }, Error::Payload},
        {"bytes after a full last chunk", [] { return WithChunks({{Full(), true}}, "xyz"); }, Error::TrailingData},
        {"a chunk after the last", [] { return WithChunks({{Full(), true}, {"abc", true}}); }, Error::TrailingData},
        // the armor
        {"armor with a header line",
         [=] { return Replace(test::Armored(sound), "-----\n", "-----\nComment: x\n"); }, Error::Armor},
        {"armor with a blank line", [=] { return Replace(test::Armored(sound), "-----\n", "-----\n\n"); },
         Error::Armor},
        {"armor line of 63 columns before others", [=] {
             std::string a = test::Armored(sound);
             const std::size_t first = a.find('\n') + 1;
             // Takes one of the line's 64 characters and keeps its line end, so 63 columns stand
             // before further lines.
             return a.erase(first + 62, 1); }, Error::Armor},
        {"armor line of 65 columns", [=] {
             std::string a = test::Armored(sound);
             // Removes the line end after the 64th column, not a character: the second line runs
             // on from the first, and a 65th column follows where the line had to end.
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
         [] { return WithoutEnd(test::Armored(WithChunks({{Full(), true}}))); }, Error::Armor},
        {"armor with text after END", [=] { return test::Armored(sound) + "x\n"; }, Error::Armor},
        {"armor with too much whitespace after END", [=] { return test::Armored(sound) + std::string(1025, ' '); },
         Error::Armor},
        {"armor without padding", [] { return Replace(PaddedArmor(), "==\n-----END", "\n-----END"); },
         Error::Armor},
        {"armor padding bits not zero", [] {
             std::string a = PaddedArmor();
             // Before "==" two characters carry 12 bits for one byte, so the second has 4 to
             // spare. Searching with the END line attached makes sure of the padding at the end of
             // the text.
             const std::size_t at = a.rfind("==\n-----END") - 1;  // its low 4 bits are unused
             a[at] = a[at] == 'B' ? 'C' : 'B';  // both leave unused bits set
             return a; }, Error::Armor},
        {"armor BEGIN misspelt", [=] { return Replace(test::Armored(sound), "BEGIN AGE", "BEGIN AGF"); },
         Error::Header},
        {"armor after 1,025 bytes of whitespace", [=] { return std::string(1025, '\n') + test::Armored(sound); },
         Error::Armor},
        {"armor after a byte-order mark", [=] { return "\xEF\xBB\xBF" + test::Armored(sound); }, Error::Armor},
        {"armor BEGIN in lower case",
         [=] { return Replace(test::Armored(sound), "BEGIN AGE ENCRYPTED FILE", "begin age encrypted file"); },
         Error::Armor},
    };
}


}  // namespace qv::age::test
