// SPDX-License-Identifier: MIT
// A container format, as the engine sees it: how to recognise its first bytes, what lengths and
// fields are valid, and how plain text becomes its pieces and back. A codec knows its rules and
// nothing else: it does no I/O and shows nothing. The engine (container/Engine.h) runs it over
// files and streams, spreading independent pieces over the batch's threads.
//
// The shape of every container: a header, then the body in pieces, then a tail.
//   plain text:  piece 0 | piece 1 | ... | middle pieces of PlainPieceBytes | a last part
//   container:   header | cipher piece 0 | ... | middle pieces of CipherPieceBytes | last part | tail
// The middle pieces are independent of each other (any order, any thread). The last part (0 to
// PlainPieceBytes plain bytes) and the tail go through Finish, on the calling thread, once the
// end is known. With L plain bytes and P = PlainPieceBytes, the middle pieces are
// (L == 0 ? 0 : (L - 1) / P) and the last part is the rest (1 to P bytes, or 0 for L == 0): the
// same cut for a file, whose length is known first, and for a stream, which learns it at its end.
// age's container is cut so: a middle piece is a full chunk, the last part the last chunk (its
// header waits for a key derived meanwhile: Encoder::Begin, Decoder::Opened). Its text form is
// not pieces at fixed places: it is a layer (TextWriter, TextReader) over the stream path's bytes.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "container/Outcome.h"

namespace qv {

// One file's encryption. Made by Codec::NewEncoder for each file; used by one thread, but for
// Pieces, which any thread may run at once on separate pieces.
class Encoder {
public:
    virtual ~Encoder() = default;

    // Called first, before anything is read. A format whose header can be made only later (age:
    // its key is derived meanwhile) but whose length is known now gives that length in ahead:
    // the engine then writes a file's body after that much room while the key is made, and calls
    // Header after the last piece to fill it; a stream still writes Header first. 0 (the
    // default): Header comes first. Fails as Header does.
    virtual Outcome Begin(std::size_t& ahead) {
        ahead = 0;
        return {};
    }

    // The header, written before the first piece: at most Codec::kMaxHeaderBytes bytes into out.
    // Returns its length, or fails (Outcome other than Done, e.g. no random bytes, or a wait for
    // its key that a signal ended: Interrupted).
    virtual Outcome Header(unsigned char* out, std::size_t& length) = 0;

    // Encrypts count middle pieces from piece number `index` on: count * PlainPieceBytes bytes at
    // in become count * CipherPieceBytes bytes at out (out == in where the two sizes are equal).
    // Const and thread safe: the engine runs it on several threads at once.
    virtual void Pieces(const unsigned char* in, unsigned char* out, std::uint64_t index,
                        std::size_t count) const = 0;

    // Shown every middle piece's output in order, on the calling thread, before it is written
    // (cipherAt counts from the first byte after the header). A format whose last part depends on
    // earlier output keeps what it needs here.
    virtual void Seen(std::uint64_t cipherAt, const unsigned char* cipher, std::size_t length) {
        (void)cipherAt, (void)cipher, (void)length;
    }

    // The last part: `length` plain bytes (0..PlainPieceBytes), after `pieces` middle pieces,
    // become the rest of the container, the tail included: at most
    // CipherPieceBytes + Codec::kMaxTailBytes bytes into out. Returns how many.
    virtual std::size_t Finish(const unsigned char* plain, std::size_t length, std::uint64_t pieces,
                               unsigned char* out) = 0;

    // Pieces and Finish cannot fail but for want of memory in a library beneath them (age's
    // libcrypto): asked once the body is done, this tells so (the output is then not used).
    virtual Outcome Failed() const { return {}; }
};

// What a container's first bytes say.
struct HeaderVerdict {
    enum class Kind {
        NeedMore,  // give at least `bytes` bytes (fewer only when the input has no more)
        Accepted,  // the header is the first `bytes` bytes, and the key opens it
        Refused,   // outcome tells why (WrongPassword, Damaged, Unsupported, TooLarge)
    };
    Kind kind = Kind::NeedMore;
    std::size_t bytes = 0;
    Outcome outcome;
};

// How a body (the container after its header) is cut.
struct BodyLayout {
    bool valid = false;              // a length that the encoder writes
    std::uint64_t middlePieces = 0;  // through Decoder::Pieces
    std::size_t lastBytes = 0;       // the last part and the tail, through Decoder::Finish
};

// One file's decryption. Made by Codec::NewDecoder for each file.
class Decoder {
public:
    virtual ~Decoder() = default;

    // Looks at the first `length` bytes of the container (all of it when end is true: the input
    // has no more). Calls may repeat with more bytes until the verdict is not NeedMore.
    virtual HeaderVerdict Header(const unsigned char* data, std::size_t length, bool end) = 0;

    // Where Header accepted a header whose key is still being made (age: derived meanwhile),
    // waits for it and tells whether it opens the header: WrongPassword, Damaged with why,
    // TooLarge, or Interrupted when a signal ended the wait. Called once, after Header accepted
    // and before any piece; a file's output exists by then, and where Waits says so, a large
    // one's room is taken meanwhile.
    virtual Outcome Opened() { return {}; }
    virtual bool Waits() const { return false; }

    // The cut of a body of bodyBytes bytes (known first for a file; a stream asks at its end
    // with what it held back). Not valid: a length that no encoder writes (refused before any
    // output exists, as damage).
    virtual BodyLayout Layout(std::uint64_t bodyBytes) const = 0;

    // A first look at the last part and the tail (`length` bytes, as Layout said) where they can
    // be read before the body (a file): Damaged when they cannot be what the encoder writes, so
    // that such a file is refused before any output exists. Finish checks them again.
    virtual Outcome CheckLast(const unsigned char* data, std::size_t length) const {
        (void)data, (void)length;
        return {};
    }

    // Decrypts count middle pieces from piece number `index` on (CipherPieceBytes each at in,
    // PlainPieceBytes each at out; out == in where the sizes are equal). False when a piece is
    // damaged (an authenticated format); nothing of a damaged piece may be written. Thread safe.
    virtual bool Pieces(const unsigned char* in, unsigned char* out, std::uint64_t index,
                        std::size_t count) const = 0;

    // Why the first damaged one of count pieces from piece number `index` on (at in, as Pieces
    // had them) is damaged, once Pieces said false for them: Damaged with its reason. openEnd: a read
    // failed right after them, so the last of them may be the container's last piece; where it
    // would be sound as that (and the others are), Done.
    virtual Outcome Damage(const unsigned char* in, std::uint64_t index, std::size_t count, bool openEnd) const {
        (void)in, (void)index, (void)count, (void)openEnd;
        return Outcome::Of(Outcome::Kind::Damaged, 0, Outcome::Reason::PieceFailed);
    }

    // The last part and the tail (`length` bytes, as Layout said), after `pieces` middle pieces:
    // the last plain bytes into out (at most PlainPieceBytes), their count in written. Refused:
    // Damaged with why.
    virtual Outcome Finish(const unsigned char* data, std::size_t length, std::uint64_t pieces,
                           unsigned char* out, std::size_t& written) = 0;
};

// A container's text form (age's armor), made or read a piece at a time around the binary
// container: its lines are not pieces at fixed places, so the engine runs such a file through its
// stream path, and the binary container inside goes through the Encoder or Decoder as ever.
class TextWriter {
public:
    virtual ~TextWriter() = default;
    // Appends to text the text of n more bytes of the container; End, the text of its end.
    virtual void Add(const unsigned char* data, std::size_t n, std::string& text) = 0;
    virtual void End(std::string& text) = 0;
};

class TextReader {
public:
    virtual ~TextReader() = default;
    // Takes n more bytes of text and appends the container's bytes that they complete to out;
    // false, and false ever after, at the first rule the text breaks. End: no text follows;
    // false when the text cannot end there.
    virtual bool Add(const unsigned char* text, std::size_t n, std::vector<unsigned char>& out) = 0;
    virtual bool End() = 0;
    // What a text that broke a rule is (Damaged with why).
    virtual Outcome Broken() const = 0;
};

// A format with its key. Made once for a batch: whatever the key gives that does not depend on
// one file (the .qvn digest and cipher tables) is made here, once. Const: one codec serves the
// threads of a batch and the work ahead at once.
class Codec {
public:
    static constexpr std::size_t kMaxHeaderBytes = 4096;  // the most Encoder::Header writes
    // The most Decoder::Header may ask for (an age header may hold many stanzas).
    static constexpr std::size_t kMaxReadHeaderBytes = (1 << 20) + 16;
    static constexpr std::size_t kMaxTailBytes = 16;

    virtual ~Codec() = default;

    virtual const char* Name() const = 0;

    // Recognition by content, never by name: how many first bytes Recognises looks at, at most,
    // and whether they begin a container of this format (a format without a mark of its own
    // recognises everything and is tried last).
    virtual std::size_t ProbeBytes() const = 0;
    virtual bool Recognises(const unsigned char* head, std::size_t length) const = 0;

    virtual std::size_t PlainPieceBytes() const = 0;
    virtual std::size_t CipherPieceBytes() const = 0;
    // Plain texts and containers must be shorter than this (a plain text whose container would
    // not be is refused as too large).
    virtual std::uint64_t LengthLimit() const = 0;
    // The container's length for a plain text of plainBytes (for the free-space check of the
    // work ahead); for a decryption the plain length is at most the container's.
    virtual std::uint64_t ContainerBytes(std::uint64_t plainBytes) const = 0;

    virtual std::unique_ptr<Encoder> NewEncoder() const = 0;
    virtual std::unique_ptr<Decoder> NewDecoder() const = 0;

    // Encrypting: the text form's writer where this codec writes one; null: the container as it is.
    virtual std::unique_ptr<TextWriter> NewTextWriter() const { return nullptr; }
    // Decrypting: the text form's reader where the first bytes (head, length of them: all there
    // are when fewer than ProbeBytes) begin one; null: a container as it is.
    virtual std::unique_ptr<TextReader> NewTextReader(const unsigned char* head, std::size_t length) const {
        (void)head, (void)length;
        return nullptr;
    }
};

// The formats a job knows, in the order they are tried when decrypting: the first that recognises
// a file's first bytes reads it. Encrypting uses the first (the one the user chose).
struct CodecChoice {
    std::vector<const Codec*> codecs;

    // The most first bytes any of them looks at.
    std::size_t ProbeBytes() const {
        std::size_t most = 0;
        for (const Codec* c : codecs) most = c->ProbeBytes() > most ? c->ProbeBytes() : most;
        return most;
    }
    // The codec for a container that begins with head (length bytes: all of it when shorter
    // than ProbeBytes); null when none recognises it.
    const Codec* For(const unsigned char* head, std::size_t length) const {
        for (const Codec* c : codecs)
            if (c->Recognises(head, length)) return c;
        return nullptr;
    }
};

}  // namespace qv
