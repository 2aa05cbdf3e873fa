// SPDX-License-Identifier: MIT
// One file's job in a batch of Encrypt or Decrypt, the same for the desktop program and qvn: the
// output's name, the overwrite question, the encryption or decryption with its output put
// safely in place, and the wipe of the source when asked for, which acts only on the file that
// was read. The rules both front ends share live here.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "container/AgeCodec.h"
#include "container/CipherBatch.h"
#include "container/Codec.h"
#include "container/Direction.h"
#include "container/FileCipher.h"
#include "container/QvnCodec.h"
#include "container/QvnFormat.h"
#include "container/Voice.h"
#include "jobs/LookAhead.h"
#include "platform/base/Secrets.h"

namespace qv {

struct PendingWipe;
class WipesBehind;

constexpr std::size_t kMinPasswordBytes = 5;
constexpr std::size_t kMaxPasswordBytes = 56;  // the size of the key buffer
using qvn::kKeyLength;  // .qvn's key: the first four bytes of the password
constexpr int kMinPasses = 1;
constexpr int kMaxPasses = 15;

// The formats Encrypt can write. Decrypt tells them apart by their first bytes, never by name.
enum class Format { Qvn, Age };

// The age format's work factor: scrypt's N is 2 to this power (memory 128 * 8 * N bytes, 256 MiB
// at 18). Encrypt writes kDefaultWorkFactor unless told; Decrypt refuses a file above its maximum
// (kDefaultMaxWorkFactor unless told) before it derives anything.
constexpr int kMinWorkFactor = age::kLeastWorkFactor;
constexpr int kMaxWorkFactor = age::kGreatestWorkFactor;  // the highest a reader may allow
constexpr int kDefaultWorkFactor = age::kDefaultWorkFactor;
constexpr int kDefaultMaxWorkFactor = age::kDefaultMaxWorkFactor;

// What Encrypt writes.
struct FormatChoice {
    Format format = Format::Qvn;
    int workFactor = kDefaultWorkFactor;  // age only
    bool armor = false;                   // age only: the file as text (PEM lines)
};

// The bytes a password may have (its UTF-8 bytes, unchanged). .qvn encryption: 5 to 56 (only the
// first four count); age encryption and every decryption: 1 to 1,024 (a peer's age file may have
// a short or a long one).
struct PasswordLimits {
    std::size_t min;
    std::size_t max;
};
constexpr std::size_t kMaxAgePasswordBytes = 1024;
PasswordLimits PasswordLimitsFor(Direction direction, Format format);

// "a.txt" gives "a.txt.qvn", or "a.txt.age" for age.
std::string EncryptedName(const std::string& path, Format format = Format::Qvn);
// "a.txt.qvn" and "a.txt.age" give "a.txt"; a name that ends in neither (case counts) gives
// itself, which the decryption then refuses as its own output.
std::string DecryptedName(const std::string& path);

// The key of a batch: of the password (checked for its limits by the front end), only the bytes
// the format uses (for .qvn the first kKeyLength, zero-filled when the password is shorter), in
// locked, scrubbed memory (SecretBytes). A format that needs the whole password keeps it all.
class KeyBuffer {
public:
    KeyBuffer(const char* password, std::size_t length, std::size_t used = kKeyLength);
    const unsigned char* data() const { return m_bytes.data(); }
    std::size_t size() const { return m_bytes.size(); }

private:
    SecretBytes m_bytes;
};

// What became of one file.
struct JobOutcome {
    enum class Result {
        Done,         // the output is whole and in place
        Declined,     // the user (or -n) declined to replace the existing output: nothing done
        Failed,       // the failure has been reported; nothing at the output was changed
        Interrupted,  // a signal ended it: the new output was removed, the source is untouched
    };
    enum class Wipe {
        NotAsked,     // no wipe was asked for, or the job did not succeed
        Done,         // the source was overwritten and deleted
        Failed,       // reported; the source was kept
        NotDeleted,   // overwritten, but it could not be deleted (not reported)
        Interrupted,  // a signal stopped it: the source is partly overwritten
        OtherNames,   // kept, untouched: other names (hard links) reach its data; reported
        Changed,      // stopped when another program opened it for writing or changed it:
                      // partly overwritten, kept; reported
        Behind,       // handed to the wipe behind (SetWipeBehind): the file's whole outcome
                      // comes later, through the job's settled call
    };
    Result result = Result::Failed;
    Wipe wipe = Wipe::NotAsked;
    WipeReason wipeReason;  // why the wipe failed, as the wipe found it
    std::string output;
    bool fromAhead = false;  // the output was the one prepared ahead of its turn
};

// What tests and fuzzing tune of a job (every field 0: the engine's and the batch's own).
struct JobOptions {
    // When not 0, the processors the job's batch counts on (see CipherBatch).
    unsigned processors = 0;
    // When not 0, the size from which a file's pieces are spread over the threads (see
    // EngineOptions::parallelFrom).
    std::uint64_t parallelFrom = 0;
    // What tests watch of the job's engine runs (the work ahead's too) and its age key
    // derivations.
    Observer observer;
};

class CipherJob {
public:
    // wipe: wipe each source with passes passes after its output is in place. threads: how many
    // threads encipher a large file (see CipherBatch). format: what Encrypt writes (Decrypt
    // ignores it). The password is at most PasswordLimitsFor(direction, format).max bytes.
    CipherJob(Direction direction, const char* password, std::size_t passwordLength, bool wipe,
              int passes, unsigned threads = CipherBatch::DefaultThreads(),
              FormatChoice format = {}, const JobOptions& options = {});
    ~CipherJob();

    // Decrypt: the highest work factor of an age file that is tried (kDefaultMaxWorkFactor
    // unless told); a file above it is refused before anything is derived.
    void SetMaxWorkFactor(int workFactor);

    // Deriving an age key takes about a second (and more at higher work factors). It never runs
    // on the thread that calls Run: that thread calls the hook at once and then about every
    // 50 ms until the key is there (the desktop program keeps its window alive in it), and
    // derivingKey() is true meanwhile (for a progress display, read from any thread). It calls
    // the hook the same way while it waits for work ahead (a file derived ahead). A signal ends
    // the wait for a derivation at once (the file is interrupted); the derivation ends on its
    // own, its result unused and scrubbed.
    void SetWaitHook(std::function<void()> hook);
    const std::atomic<bool>& derivingKey() const { return m_deriving; }

    // What the job says (every failure, and a wipe that did not destroy its file) and asks (may
    // an existing output be replaced) goes to voice, on the thread that calls Run and
    // SettleWipes (not owned: it serves every later call). Without one it says nothing and
    // replaces nothing.
    void SetVoice(Voice& voice) { m_voice = &voice; }

    // The output is named by the rules above, or given. The source is found (the entry that a
    // folder walk found, else its path's folder, opened once: by the plan when its work ahead
    // began, else at its turn), and every step on it and on an output in the same folder is
    // relative to that folder: a folder moved or replaced by a link afterwards is never followed.
    JobOutcome Run(const std::string& source);
    JobOutcome Run(const std::string& source, const std::string& output,
                   const FileAt* found = nullptr);

    // The files that Run will be given next, in this order, each with the output that Run will
    // use (and where a walk found the source, as Run will be given it): while one file is done,
    // the batch's threads prepare the small ones after it unseen (see LookAhead), and Run puts
    // such an output in place in its turn when nothing is at the output's name and the source is
    // unchanged. Every question, message and outcome stays as without a plan. One thread makes
    // no plan.
    void Plan(const std::vector<std::string>& sources);
    void Plan(std::vector<PlannedFile> files);
    // One more file after those planned: a batch that is produced as it goes is planned as it
    // goes (the plan holds only the files after the one in its turn).
    void Extend(PlannedFile file);

    // How many age keys were derived so far (the work ahead's included).
    std::uint64_t derivations() const { return m_age ? m_age->Derivations() : 0; }

    // The formats, for a front end that also works on streams: the one Encrypt writes first.
    const CodecChoice& codecs() const { return m_choice; }

    // Wipes behind (a front end that can take a file's outcome late; the desktop program waits
    // for each wipe in Run). Once set, Run hands the wipe of a source whose output is in place
    // to a thread of the job's own and returns at once with wipe Behind; that thread first
    // syncs what the output still needs (the file and its folder), then wipes, while the next
    // file is encrypted or decrypted. The file's outcome (its wipe, and its message, shown on
    // the calling thread) comes whole through settled, on the calling thread, before any
    // question, message or outcome of a later file, and at the latest in SettleWipes. A wipe
    // behind never starts before its output is whole, synced and in place; a failure to sync
    // makes the outcome Failed (reported), with the source kept.
    using WipeSettled = std::function<void(const std::string& source, const JobOutcome& outcome)>;
    void SetWipeBehind(WipeSettled settled);
    // Waits for the wipe behind, if any, and passes its outcome to settled.
    void SettleWipes();

    // A cancel is being asked about: nothing more is prepared ahead, and what was is thrown
    // away (the next Run goes on with the plan).
    void StopAhead();
    // How many files so far were put in place from the work ahead, and how many were started.
    std::size_t placedAhead() const { return m_placedAhead; }
    std::size_t startedAhead() const { return m_ahead ? m_ahead->started() : 0; }

    // Counts the bytes of the current file processed so far (for a progress display).
    const std::atomic<std::uint64_t>& bytesDone() const { return m_bytesDone; }

private:
    std::string OutputFor(const std::string& source) const;  // by the rules above
    // Waits for an age key derivation, which runs on the derivation pool meanwhile (calling the
    // wait hook, on the thread that runs the files); false when a signal ended the wait.
    bool Derive(const DerivationSlice& waitFor);

    // Run's steps, on one file's turn: where its files are (and the output made ahead for it);
    // that output linked to its name at once (no wipe); whether its output exists, and the
    // question (false: declined); the output made or put in place (made ahead and put in
    // place; made as a file without a name, for a wipe behind); what it says, and the wipe.
    struct Turn;
    JobOutcome RunTurn(const std::string& source, const std::string& output, const FileAt* found);
    void Find(Turn& turn, const FileAt* found);
    void LinkEarly(Turn& turn);
    bool Ask(Turn& turn);
    Outcome Produce(Turn& turn);
    Outcome PlaceAhead(Turn& turn, const FileTask& task, bool& placed);
    Outcome MakeUnnamed(Turn& turn, const FileTask& task, bool& placed);
    void UsedAhead(Turn& turn);  // counts the output made ahead as this turn's
    JobOutcome Conclude(Turn& turn, const Outcome& result);
    // Runs the engine for one file; on a full device or quota (unless told not to), once more
    // with the work ahead's outputs thrown away, as one thread would have had the room.
    Outcome RunOne(const FileTask& task, bool retryForRoom = true);
    EngineOptions RunOptions();  // the options of the job's engine runs
    // The work ahead, made at the first plan (none with one thread).
    LookAhead* Ahead();

    // The wipe behind: hands it over, and takes its outcome in its turn.
    bool StartWipeThreads();  // false: no wipe behind (one thread, or none to be had)
    void WipeBehind(std::unique_ptr<PendingWipe> wipe);
    void SettleFirst();  // the first wipe behind, once done
    // Settles the wipe behind when it is on the file st describes (a source or output of this
    // turn): the file is then the wipe's until it ends.
    void SettleIfOn(const struct stat& st);

    Voice* m_voice = &Silence();
    Direction m_direction;
    QvnCodec m_codec;      // the key's digest and tables, made once for all the files (the key
                           // itself is not kept)
    std::unique_ptr<AgeCodec> m_age;  // age: Encrypt when chosen, and every Decrypt
    CodecChoice m_choice;  // the formats Decrypt tries, the one Encrypt writes
    CipherBatch m_batch;   // the threads and the buffers, for all the files
    bool m_wipe;
    int m_passes;
    std::atomic<std::uint64_t> m_bytesDone{0};
    std::atomic<bool> m_deriving{false};
    FormatChoice m_format;
    JobOptions m_options;
    int m_maxWorkFactor = kDefaultMaxWorkFactor;
    std::function<void()> m_waitHook;
    std::thread::id m_runner = std::this_thread::get_id();  // the thread that runs the files
    std::size_t m_placedAhead = 0;
    FolderFinder m_finder;  // a named file's folder, opened once (kept for the next file there)
    std::unique_ptr<LookAhead> m_ahead;  // uses m_choice and m_batch's pool: it goes first
    // At most this many wipes behind at once, each on a thread of its own (not the batch's
    // pool): a wipe waits on the device nearly all the time, each pass synced, and threads of
    // their own overlap those syncs at any number of processors, where the pool has a thread a
    // processor less one, and its threads do the work ahead meanwhile. Four at two processors
    // as well. (Measured in docs/performance.md, "Wipes behind".)
    static constexpr unsigned kWipesBehind = 4;
    WipeSettled m_settled;
    std::unique_ptr<WipesBehind> m_wipeThread;  // goes before the work ahead: it waits for it
};

// Maps a wipe's result to the outcome's words.
JobOutcome::Wipe ToOutcome(WipeResult result);

}  // namespace qv
