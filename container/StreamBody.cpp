// SPDX-License-Identifier: MIT
// Streams: a body read once from its start to its end and written once, encrypting or
// decrypting, in rounds whose middle pieces may be spread over the batch's pool.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "container/Engine.h"
#include "container/EngineIo.h"
#include "container/StreamIo.h"
#include "container/WorkerPool.h"
#include "platform/base/Scrub.h"

namespace qv {
namespace {

using engine::CheckBodyAhead;
using engine::JobPieces;
using engine::kMinJobPieceBytes;
using engine::Kind;
using engine::KnownLength;
using engine::kPartBytes;
using engine::PoolOf;
using engine::ReadAtOffset;
using engine::RoomInPipe;
using engine::RoundsWritten;
using engine::Stream;
using engine::WorkBuffer;

// Stream reads ask for this much or more: whole .qvn chunks, several age pieces; with the pool,
// a part of a file's size, whose pieces are spread over the threads.
constexpr std::size_t kStreamRead = 16 * 4016;

std::size_t StreamRead(const EngineOptions& options) {
    WorkerPool* pool = PoolOf(options);
    return pool != nullptr && pool->Threads() > 0 ? kPartBytes : kStreamRead;
}

// A round read ahead is enciphered in this many pool pieces, whatever the pool's size: two threads
// keep up with the pipes, and each one more only adds wake-ups (docs/performance.md, "Notes moved
// from the engine's code").
constexpr std::size_t kStreamSharing = 2;

// A stream's middle pieces in a round: on the calling thread, or spread over the pool (and
// awaited) where there are enough of them; the bytes are the same either way.
class StreamPieces {
public:
    StreamPieces(const EngineOptions& options, std::size_t inPiece, std::size_t outPiece)
        : m_pool(PoolOf(options)), m_threshold(engine::ParallelThreshold(options)), m_inPiece(inPiece),
          m_outPiece(outPiece) {
        if (m_pool != nullptr && m_pool->Threads() == 0) m_pool = nullptr;
    }

    // Whether a round is enciphered while the next is read: with two threads of the pool or more
    // (three processors), so that the reader, the pieces and the writer each have one. On two, the
    // calling thread takes part in the pieces before it reads again: there the threads of one
    // round at a time only took turns on the processors, and overlapping was slower.
    bool Overlaps() const { return m_pool != nullptr && m_pool->Threads() >= 2; }

    StreamPieces(const StreamPieces&) = delete;
    StreamPieces& operator=(const StreamPieces&) = delete;
    // Declared after the buffers its pieces are in: a round still in the pool's hands is awaited
    // before they go, however the body ends.
    ~StreamPieces() { (void)Wait(); }

    // Encrypting (decoder null) or decrypting count pieces from piece number index on: false when
    // a piece is damaged.
    bool Run(const Encoder* encoder, const Decoder* decoder, const unsigned char* in, unsigned char* out,
             std::uint64_t index, std::size_t count) {
        Start(encoder, decoder, in, out, index, count);
        return Wait();
    }

    // As Run, but spread over the pool the pieces are only handed over: the calling thread reads
    // the next round meanwhile, then takes what is left of them in Wait. Without the pool, or for
    // a few pieces, they are done here.
    void Start(const Encoder* encoder, const Decoder* decoder, const unsigned char* in, unsigned char* out,
               std::uint64_t index, std::size_t count) {
        m_encoder = encoder;
        m_decoder = decoder;
        m_in = in;
        m_out = out;
        m_index = index;
        m_count = count;
        m_damaged.store(false, std::memory_order_relaxed);
        if (m_pool == nullptr || count < 2 || count * m_inPiece < m_threshold) {
            Transform(0, count);
        } else {
            const std::size_t minPieces = std::max<std::size_t>(1, kMinJobPieceBytes / m_inPiece);
            std::size_t jobs = JobPieces(*m_pool, count, minPieces);
            if (Overlaps()) jobs = std::min<std::size_t>(jobs, kStreamSharing);
            m_perJob = (count + jobs - 1) / jobs;
            WorkerPool::Job job;
            job.run = &StreamPieces::RunPiece;
            job.context = this;
            job.shared = true;
            job.pieces = static_cast<unsigned>((count + m_perJob - 1) / m_perJob);
            m_ticket = m_pool->Post(job);
            m_posted = true;
        }
    }

    // Until the pieces started last are done: false when one of them is damaged.
    bool Wait() noexcept {
        if (m_posted) {
            m_pool->Finish(m_ticket);
            m_posted = false;
        }
        return !m_damaged.load(std::memory_order_relaxed);
    }

private:
    static void RunPiece(void* context, unsigned piece) noexcept {
        auto& self = *static_cast<StreamPieces*>(context);
        const std::size_t first = piece * self.m_perJob;
        self.Transform(first, std::min(self.m_perJob, self.m_count - first));
    }

    void Transform(std::size_t first, std::size_t count) {
        if (count == 0) return;
        const unsigned char* in = m_in + first * m_inPiece;
        unsigned char* out = m_out + first * m_outPiece;
        if (m_decoder == nullptr)
            m_encoder->Pieces(in, out, m_index + first, count);
        else if (!m_decoder->Pieces(in, out, m_index + first, count))
            m_damaged.store(true, std::memory_order_relaxed);
    }

    WorkerPool* m_pool;
    std::uint64_t m_threshold;  // from here a round's pieces go to the pool
    std::size_t m_inPiece, m_outPiece;
    const Encoder* m_encoder = nullptr;
    const Decoder* m_decoder = nullptr;
    const unsigned char* m_in = nullptr;
    unsigned char* m_out = nullptr;
    std::uint64_t m_index = 0;
    std::size_t m_count = 0, m_perJob = 1;
    std::atomic<bool> m_damaged{false};
    WorkerPool::Ticket m_ticket = 0;
    bool m_posted = false;
};

// A regular file tells its length first: one beyond the format's lengths is refused before
// anything is written, as a file is (encrypting: only a container that can be decrypted again).
void RefuseTooLarge(Direction way, const Codec& codec, const KnownLength& known) {
    if (!known.known) return;
    if (known.bytes() >= codec.LengthLimit() ||
        (way == Direction::Encrypt && codec.ContainerBytes(known.bytes()) >= codec.LengthLimit()))
        throw Outcome::Of(Kind::TooLarge);
}

// The buffers a stream's rounds go round, with what must end before they go. Written behind,
// rounds go through three stages at once: one is read while the one before is enciphered (two
// input buffers) and the ones before that are written (three output buffers: one being written,
// one waiting for the writer, one being made); in turn, one of each. Declared in this order, the
// pieces still in the pool's hands are awaited, then the rounds still being written, before the
// buffers are freed, however the body ends.
class RoundBuffers {
public:
    // inBytes of input, outBytes of output after outHead bytes of head room; pieces of inPiece
    // bytes become pieces of outPiece.
    RoundBuffers(Stream& stream, const EngineOptions& options, std::size_t inBytes, std::size_t outHead,
                 std::size_t outBytes, std::size_t inPiece, std::size_t outPiece)
        : m_settled(stream), m_middle(options, inPiece, outPiece) {
        const bool behind = StreamRead(options) > kStreamRead;
        m_outCount = behind ? Stream::kQueued + 1 : 1;
        m_ins[0] = m_inBuffers[0].Get(0, inBytes);
        m_ins[1] = behind ? m_inBuffers[1].Get(0, inBytes) : m_ins[0];
        for (unsigned i = 0; i < m_outCount; ++i) m_outs[i] = m_outBuffers[i].Get(outHead, outBytes);
        if (behind) stream.WriteBehind();
    }

    StreamPieces& Middle() { return m_middle; }
    unsigned char* In() const { return m_ins[m_in]; }
    unsigned char* Out() const { return m_outs[m_out]; }
    // The next round reads into the other input buffer, which gets the rest bytes of this
    // round's input that follow its first done bytes, and makes the next output buffer.
    void Turn(std::size_t done, std::size_t rest) {
        std::memmove(m_ins[m_in ^ 1], m_ins[m_in] + done, rest);
        m_in ^= 1;
        m_out = (m_out + 1) % m_outCount;
    }

private:
    WorkBuffer m_inBuffers[2], m_outBuffers[Stream::kQueued + 1];
    unsigned char* m_ins[2] = {};
    unsigned char* m_outs[Stream::kQueued + 1] = {};
    unsigned m_outCount = 1;
    unsigned m_in = 0, m_out = 0;
    const RoundsWritten m_settled;
    StreamPieces m_middle;
};

// Reads up to count bytes into at; when the read fails, the round in hand goes out first (send),
// before the failure is acted on.
template <typename Send>
std::size_t ReadAfter(Stream& stream, unsigned char* at, std::size_t count, Send send) {
    try {
        return stream.Read(at, count);
    } catch (const Outcome&) {
        send();
        throw;
    }
}

// A stream from a regular file that was not one state from its start to its end is refused;
// called once the end is read, before the last part goes out.
void RefuseChanged(const KnownLength& known, const Stream& stream) {
    const Outcome held = known.Held(stream.read());
    if (!held.done()) throw held;
}

// The room a round reads into: whole pieces, at least four.
std::size_t RoundRoom(const EngineOptions& options, std::size_t piece) {
    return std::max(StreamRead(options) / piece, std::size_t{4}) * piece;
}

// Encrypting a stream: rounds of whole pieces are read, enciphered (while the next is read,
// where the pool lets rounds overlap) and put out; then the last part.
class StreamEncryption {
public:
    StreamEncryption(const Codec& codec, Stream& stream, const EngineOptions& options,
                     const KnownLength& known)
        : m_codec(codec), m_stream(stream), m_known(known), m_piece(codec.PlainPieceBytes()),
          m_room(RoundRoom(options, m_piece)),
          m_encoder(codec.NewEncoder()),
          m_buffers(stream, options, m_room + m_piece, Codec::kMaxHeaderBytes,
                    m_room / m_piece * codec.CipherPieceBytes() + codec.CipherPieceBytes() + Codec::kMaxTailBytes,
                    m_piece, codec.CipherPieceBytes()) {}

    void Run() {
        // The header's key may be made meanwhile (a stream writes the header first all the same).
        std::size_t ahead = 0;
        const Outcome begun = m_encoder->Begin(ahead);
        if (!begun.done()) throw begun;
        for (;;) {
            unsigned char* in = m_buffers.In();
            const bool end = ReadRound(in);
            // Nothing is written before the first read succeeded.
            if (m_first) MakeHeader();
            const std::size_t count = StartRound(in, m_buffers.Out());
            if (end) {
                SendLast(in, count);
                return;
            }
            if (!m_buffers.Middle().Overlaps()) {  // in turn: out before the next read
                FinishRound();
                Send();
            }
            // The rest goes to the front of the other input buffer, which the pieces before no
            // longer need (they are done: sent above).
            m_buffers.Turn(count * m_piece, m_have - count * m_piece);
            m_have -= count * m_piece;
        }
    }

private:
    // Reads into in after the bytes held; true at the end of the input. The round enciphered
    // meanwhile goes out first, before anything the read brought (a failure, a stop, the end) is
    // acted on.
    bool ReadRound(unsigned char* in) {
        const std::size_t got = ReadAfter(m_stream, in + m_have, m_room + m_piece - m_have, [this] { SendPending(); });
        SendPending();
        const std::uint64_t read = m_stream.read();
        if (read >= m_codec.LengthLimit() || m_codec.ContainerBytes(read) >= m_codec.LengthLimit())
            throw Outcome::Of(Kind::TooLarge);
        const bool end = m_have + got < m_room + m_piece;
        m_have += got;
        return end;
    }

    void MakeHeader() {
        const Outcome made = m_encoder->Header(m_header, m_headerBytes);
        if (!made.done()) throw made;
    }

    // Whole pieces go out while at least one more byte follows them (the rest is the last part):
    // their cipher is started into out; returns how many.
    std::size_t StartRound(const unsigned char* in, unsigned char* out) {
        const std::size_t count = m_have == 0 ? 0 : (m_have - 1) / m_piece;
        const std::size_t outBytes = count * m_codec.CipherPieceBytes();
        m_round = Round{out, outBytes, m_cipherAt, m_first, count > 0};
        if (count > 0) m_buffers.Middle().Start(m_encoder.get(), nullptr, in, out, m_pieces, count);
        m_pieces += count;
        m_cipherAt += outBytes;
        m_first = false;
        return count;
    }

    // The last round: its pieces, then the last part, out and written.
    void SendLast(const unsigned char* in, std::size_t count) {
        FinishRound();
        m_round.bytes += m_encoder->Finish(in + count * m_piece, m_have - count * m_piece, m_pieces,
                                           m_round.out + m_round.bytes);
        const Outcome failed = m_encoder->Failed();
        if (!failed.done()) throw failed;
        RefuseChanged(m_known, m_stream);
        Send();
        m_stream.Settle();
    }

    // The round's pieces are done and seen by the encoder.
    void FinishRound() {
        if (!m_round.pending) return;
        m_round.pending = false;
        m_buffers.Middle().Wait();
        m_encoder->Seen(m_round.cipherAt, m_round.out, m_round.bytes);
    }

    void Send() {
        unsigned char* begin = m_round.out;
        std::size_t total = m_round.bytes;
        if (m_round.header) {
            begin -= m_headerBytes;
            std::memcpy(begin, m_header, m_headerBytes);
            total += m_headerBytes;
        }
        m_stream.Put(begin, total);
    }

    // The round enciphered while the next was read, if there is one, goes out.
    void SendPending() {
        if (!m_round.pending) return;
        FinishRound();
        Send();
    }

    const Codec& m_codec;
    Stream& m_stream;
    const KnownLength& m_known;
    const std::size_t m_piece;
    const std::size_t m_room;
    std::unique_ptr<Encoder> m_encoder;  // outlives the pieces that use it
    RoundBuffers m_buffers;
    unsigned char m_header[Codec::kMaxHeaderBytes];
    std::size_t m_headerBytes = 0;
    std::size_t m_have = 0;  // plain bytes held (none written yet)
    std::uint64_t m_pieces = 0, m_cipherAt = 0;
    bool m_first = true;
    // The round whose pieces are being enciphered while the next is read.
    struct Round {
        unsigned char* out = nullptr;
        std::size_t bytes = 0;
        std::uint64_t cipherAt = 0;
        bool header = false, pending = false;
    } m_round;
};

void EncryptStreamBody(const Codec& codec, Stream& stream, const EngineOptions& options,
                       const KnownLength& known) {
    StreamEncryption encryption(codec, stream, options, known);
    encryption.Run();
}

// The first bytes of a stream to decrypt: as many as the codec asks for, until it says yes or no.
struct StreamHead {
    StreamHead() : bytes(Codec::kMaxHeaderBytes) {}
    ~StreamHead() { SecureScrub(bytes.data(), bytes.size()); }
    StreamHead(const StreamHead&) = delete;
    StreamHead& operator=(const StreamHead&) = delete;
    // Reads up to n bytes of the stream after those it has.
    void Read(Stream& stream, std::size_t n) {
        if (bytes.size() < n) bytes.resize(n);
        const std::size_t got = stream.Read(bytes.data() + have, n - have);
        end = have + got < n && !stream.broken();  // (a text that broke tells so at the next read)
        have += got;
    }
    std::vector<unsigned char> bytes;
    std::size_t have = 0;
    bool end = false;  // the input ended within them
};

// Reads the first bytes that tell the codec; throws Unsupported when none has them. A text form
// is read from then on through the codec's reader, and the first bytes of what it holds are read.
const Codec& ProbeCodec(const CodecChoice& choice, Stream& stream, StreamHead& head, bool& text) {
    const std::size_t probe = std::min(choice.ProbeBytes(), Codec::kMaxHeaderBytes);
    head.Read(stream, probe);
    const Codec* codec = choice.For(head.bytes.data(), head.have);
    if (codec == nullptr) throw Outcome::Of(Kind::Unsupported, 0, Outcome::Reason::UnknownFormat);
    std::unique_ptr<TextReader> reader = codec->NewTextReader(head.bytes.data(), head.have);
    text = reader != nullptr;
    if (text) {
        stream.ReadText(std::move(reader), head.bytes.data(), head.have);
        head.have = 0;
        head.Read(stream, probe);
    }
    return *codec;
}

// Reads until the decoder accepts the header; returns its length.
std::size_t ReadHeader(Decoder& decoder, Stream& stream, StreamHead& head) {
    for (;;) {
        const HeaderVerdict verdict = decoder.Header(head.bytes.data(), head.have, head.end);
        if (verdict.kind == HeaderVerdict::Kind::Refused) throw verdict.outcome;
        if (verdict.kind == HeaderVerdict::Kind::Accepted) return verdict.bytes;
        if (head.end || verdict.bytes > Codec::kMaxReadHeaderBytes || verdict.bytes <= head.have)
            throw Outcome::Of(Kind::Damaged, 0, Outcome::Reason::ShortHeader);
        head.Read(stream, verdict.bytes);
    }
}

// From a regular file, the length and the last part are judged before any output, as for a
// file; a pipe shows them only at its end.
void JudgeAhead(const Decoder& decoder, const KnownLength& known, std::size_t headerBytes, int source) {
    if (!known.known) return;
    BodyLayout layout;
    const Outcome checked = CheckBodyAhead(
        decoder, known.bytes() - std::min<std::uint64_t>(known.bytes(), headerBytes), known.end,
        [source](unsigned char* buffer, std::size_t count, std::uint64_t at) {
            return ReadAtOffset(source, buffer, count, at);
        },
        layout);
    if (!checked.done()) throw checked;
}

// Decrypting a stream's body: middle pieces go out as they come; at least the most a last part
// can be (a piece and the tail) is held back until more input shows that it is not the last.
// Written behind, a round is read while the one before is deciphered and the ones before that
// are written, as for encrypting.
class StreamDecryption {
public:
    StreamDecryption(const Codec& codec, Decoder& decoder, Stream& stream, const EngineOptions& options,
                     const KnownLength& known)
        : m_codec(codec), m_decoder(decoder), m_stream(stream), m_known(known), m_piece(codec.CipherPieceBytes()),
          m_held(m_piece + Codec::kMaxTailBytes), m_room(RoundRoom(options, m_piece)),
          m_buffers(stream, options, m_room + m_held, 0,
                    m_room / m_piece * codec.PlainPieceBytes() + codec.PlainPieceBytes(), m_piece,
                    codec.PlainPieceBytes()) {}

    // The body's first bytes, read with the header.
    void Take(const unsigned char* bytes, std::size_t count) {
        if (count > m_room + m_held)  // (a codec asks for less)
            throw Outcome::Of(Kind::Damaged, 0, Outcome::Reason::ShortHeader);
        std::memcpy(m_buffers.In(), bytes, count);
        m_body = count;
    }

    void Run(bool end) {
        for (;;) {
            unsigned char* in = m_buffers.In();
            unsigned char* out = m_buffers.Out();
            if (!end) end = ReadRound(in);
            Send();
            if (m_stream.read() >= m_codec.LengthLimit()) throw Outcome::Of(Kind::TooLarge);
            if (end) {
                SendLast(in, out);
                return;
            }
            const std::size_t count = m_body > m_held ? (m_body - m_held) / m_piece : 0;
            if (count == 0) continue;
            StartRound(in, out, count);
            // The rest goes to the front of the other input buffer, which the round before no
            // longer needs (it was sent above).
            m_buffers.Turn(count * m_piece, m_body - count * m_piece);
            m_body -= count * m_piece;
        }
    }

private:
    // Reads into in after the bytes held; true at the end of the input. The round deciphered
    // meanwhile goes out once its pieces are done and whole, before anything the read brought is
    // acted on.
    bool ReadRound(unsigned char* in) {
        const std::size_t got = ReadAfter(m_stream, in + m_body, m_room + m_held - m_body, [this, in] {
            Send();
            if (m_stream.broken()) JudgeCut(in);
        });
        const bool end = m_body + got < m_room + m_held && !m_stream.broken();
        m_body += got;
        return end;
    }

    // The text form broke a rule: the whole pieces read before the break are judged as the end of
    // the input (the last of them may be the container's last); a damaged one is what went wrong
    // first.
    void JudgeCut(const unsigned char* in) {
        const std::size_t count = m_body / m_piece;
        if (count == 0 || m_buffers.Middle().Run(nullptr, &m_decoder, in, m_buffers.Out(), m_pieces, count)) return;
        const Outcome why = m_decoder.Damage(in, m_pieces, count, true);
        if (!why.done()) throw why;
    }

    // Starts the round's count pieces into out; in turn, they go out before the next read.
    void StartRound(const unsigned char* in, unsigned char* out, std::size_t count) {
        m_buffers.Middle().Start(nullptr, &m_decoder, in, out, m_pieces, count);
        m_pendingIn = in;
        m_pendingOut = out;
        m_pendingFirst = m_pieces;
        m_pendingCount = count;
        m_pending = true;
        if (!m_buffers.Middle().Overlaps()) Send();
        m_pieces += count;
    }

    // At the end: the length judged, the last pieces and the last part out, and written.
    void SendLast(const unsigned char* in, unsigned char* out) {
        // A file that is not what it was when it was judged changed meanwhile.
        RefuseChanged(m_known, m_stream);
        const BodyLayout layout = m_decoder.Layout(m_pieces * m_piece + m_body);
        if (!layout.valid || layout.middlePieces < m_pieces)
            throw Outcome::Of(Kind::Damaged, 0, Outcome::Reason::BadLength);
        const std::size_t count = static_cast<std::size_t>(layout.middlePieces - m_pieces);
        if (count * m_piece + layout.lastBytes != m_body)
            throw Outcome::Of(Kind::Damaged, 0, Outcome::Reason::BadLength);
        if (count > 0 && !m_buffers.Middle().Run(nullptr, &m_decoder, in, out, m_pieces, count))
            throw m_decoder.Damage(in, m_pieces, count, false);
        std::size_t written = 0;
        const Outcome finished = m_decoder.Finish(in + count * m_piece, layout.lastBytes, m_pieces + count,
                                                  out + count * m_codec.PlainPieceBytes(), written);
        if (!finished.done()) throw finished;
        m_stream.Put(out, count * m_codec.PlainPieceBytes() + written);
        m_stream.Settle();
    }

    // The round being deciphered, if there is one, goes out once its pieces are done and whole.
    void Send() {
        if (!m_pending) return;
        m_pending = false;
        if (!m_buffers.Middle().Wait()) throw m_decoder.Damage(m_pendingIn, m_pendingFirst, m_pendingCount, false);
        m_stream.Put(m_pendingOut, m_pendingCount * m_codec.PlainPieceBytes());
    }

    const Codec& m_codec;
    Decoder& m_decoder;
    Stream& m_stream;
    const KnownLength& m_known;
    const std::size_t m_piece;
    const std::size_t m_held;
    const std::size_t m_room;
    RoundBuffers m_buffers;
    std::size_t m_body = 0;  // body bytes held
    std::uint64_t m_pieces = 0;
    // The round being deciphered: its pieces' input and output.
    const unsigned char* m_pendingIn = nullptr;
    unsigned char* m_pendingOut = nullptr;
    std::uint64_t m_pendingFirst = 0;
    std::size_t m_pendingCount = 0;
    bool m_pending = false;
};

void DecryptStreamBody(const CodecChoice& choice, Stream& stream, const EngineOptions& options, int source,
                       const KnownLength& known) {
    StreamHead head;
    bool text = false;
    const Codec& codec = ProbeCodec(choice, stream, head, text);
    RefuseTooLarge(Direction::Decrypt, codec, known);
    std::unique_ptr<Decoder> decoder = codec.NewDecoder();
    const std::size_t headerBytes = ReadHeader(*decoder, stream, head);
    // The key that opens the header (a wrong one is told before damage), then what the length
    // of a container as it is (not its text) tells.
    const Outcome opened = decoder->Opened();
    if (!opened.done()) throw opened;
    if (!text) JudgeAhead(*decoder, known, headerBytes, source);
    StreamDecryption decryption(codec, *decoder, stream, options, known);
    decryption.Take(head.bytes.data() + headerBytes, head.have - headerBytes);
    decryption.Run(head.end);
}

}  // namespace

Outcome RunStream(Direction way, const CodecChoice& choice, int in, int out, const EngineOptions& options) {
    Stream stream(in, out, options);
    if (StreamRead(options) > kStreamRead) {
        RoomInPipe(in, StreamRead(options));
        RoomInPipe(out, StreamRead(options));
    }
    const KnownLength known = KnownLength::Of(in);
    Outcome result;
    try {
        if (way == Direction::Encrypt) {
            if (choice.codecs.empty()) throw Outcome::Of(Kind::Unsupported, 0, Outcome::Reason::NoFormat);
            const Codec& codec = *choice.codecs.front();
            RefuseTooLarge(way, codec, known);
            stream.WriteText(codec.NewTextWriter());
            EncryptStreamBody(codec, stream, options, known);
            stream.EndText();
        } else {
            DecryptStreamBody(choice, stream, options, in, known);
        }
        // (a codec that runs itself whole has put its last part out already)
        RefuseChanged(known, stream);
    } catch (const Outcome& o) {
        result = o;
    } catch (const std::bad_alloc&) {
        result = Outcome::Of(Kind::ReadFailed, ENOMEM);  // as for a file: this stream alone fails
    }
    // A file that changed meanwhile is refused as changed, whatever the body made of it (a
    // decoder finds a file cut or rewritten under it damaged).
    if (result.kind == Kind::Damaged && known.Changed()) result = Outcome::Of(Kind::SourceChanged);
    stream.WriteFailure(result);  // a write behind that failed came first
    result.bytesRead = stream.read();
    result.bytesWritten = stream.written();
    return result;
}

}  // namespace qv
