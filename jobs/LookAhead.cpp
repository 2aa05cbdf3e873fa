// SPDX-License-Identifier: MIT
#include "jobs/LookAhead.h"

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <limits>

#include "platform/base/Interruption.h"

namespace qv {

namespace {

std::uint64_t FreeSpace(int folder, const Observer& observer) {
    if (observer.aheadFreeSpace) return observer.aheadFreeSpace(folder);
    struct statvfs fs;
    if (::fstatvfs(folder, &fs) != 0) return 0;
    return static_cast<std::uint64_t>(fs.f_bavail) * fs.f_frsize;
}

// Slot::stage.
enum Stage { kPosted = 1, kTaken, kEnded };

// The entry's status, the entry itself (a link is not followed). False with errno.
bool StatusOf(const FileAt& at, struct stat& status) {
    return at.valid() && ::fstatat(at.folder.fd(), at.name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
}

}  // namespace

LookAhead::LookAhead(Direction way, const CodecChoice& choice, WorkerPool& pool, unsigned depth,
                     const Observer& observer)
    : m_way(way), m_choice(choice), m_observer(observer), m_pool(pool), m_lookFirst(way == Direction::Decrypt),
      m_lastFileNs(std::numeric_limits<std::int64_t>::max()) {
    depth = std::min(std::max(depth, 1u), kMostDepth);
    for (unsigned i = 0; i < depth; ++i) {
        m_slots.push_back(std::make_unique<Slot>());
        m_slots.back()->owner = this;
    }
}

LookAhead::~LookAhead() {
    m_stopped = true;
    for (auto& slot : m_slots) Drop(*slot);
}

void LookAhead::Plan(std::vector<PlannedFile> files) {
    for (auto& slot : m_slots) Drop(*slot);
    m_plan.assign(std::make_move_iterator(files.begin()), std::make_move_iterator(files.end()));
    m_base = 0;
    m_next = 0;
    m_started = 0;
    if (m_observer.planned) m_observer.planned(m_plan.size());
}

void LookAhead::Extend(PlannedFile file) {
    m_plan.push_back(std::move(file));
    if (m_observer.planned) m_observer.planned(m_plan.size());
}

void LookAhead::Trim() {
    while (m_base < m_next && !m_plan.empty()) {
        // (a slot still at work on it is waited for: the work reads the entry)
        Slot& slot = *m_slots[m_base % m_slots.size()];
        if (slot.posted && slot.file == &m_plan.front()) Finish(slot);
        if (slot.file == &m_plan.front()) slot.file = nullptr;
        m_plan.pop_front();
        ++m_base;
    }
}

void LookAhead::Prepare(void* context, unsigned) noexcept {
    Slot& slot = *static_cast<Slot*>(context);
    const LookAhead& self = *slot.owner;
    const PlannedFile& file = *slot.file;
    slot.done = false;
    if (self.m_stopped.load() || PendingInterrupt() != 0) return;
    // Only a small regular file (whose output does not exist, where it is looked at), both in
    // the folders found; looks that open neither.
    struct stat source, output;
    if (file.source == file.output || !file.outputAt.valid() || !StatusOf(file.sourceAt, source) ||
        !S_ISREG(source.st_mode) || static_cast<std::uint64_t>(source.st_size) > kMostBytes ||
        (self.m_lookFirst.load(std::memory_order_relaxed) &&
         (StatusOf(file.outputAt, output) || errno != ENOENT)))
        return;
    try {
        FileTask task;
        task.source = file.source.c_str();
        task.destination = file.output.c_str();
        task.sourceAt = &file.sourceAt;
        task.destinationAt = &file.outputAt;
        task.mayReplace = false;  // used only where nothing is at the output in its turn
        task.sourceRead = &slot.read;
        task.prepared = slot.output.get();
        EngineOptions options;
        options.batch = &slot.batch;
        options.cancel = &self.m_stopped;
        options.observer = self.m_observer;
        slot.owner->m_startedCount.fetch_add(1, std::memory_order_relaxed);
        slot.done = RunFileTask(self.m_way, self.m_choice, task, options).done();
    } catch (...) {
        slot.done = false;  // (memory): the turn does it again
    }
}

void LookAhead::RunSlot(void* context, unsigned piece) noexcept {
    Slot& slot = *static_cast<Slot*>(context);
    int posted = kPosted;
    if (!slot.stage.compare_exchange_strong(posted, kTaken)) return;  // the caller does it
    const auto began = std::chrono::steady_clock::now();
    Prepare(context, piece);
    slot.owner->m_lastFileNs.store(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - began).count(),
        std::memory_order_relaxed);
    {
        std::lock_guard<std::mutex> lock(slot.mutex);
        slot.stage.store(kEnded);
    }
    slot.ended.notify_all();
}

void LookAhead::AwaitSlot(Slot& slot) {
    int posted = kPosted;
    if (slot.stage.compare_exchange_strong(posted, kTaken)) {
        Prepare(&slot, 0);  // (its key derivation calls the hook)
        slot.stage.store(kEnded);
        return;
    }
    std::unique_lock<std::mutex> lock(slot.mutex);
    while (slot.stage.load() != kEnded) {
        lock.unlock();
        m_waitHook();
        lock.lock();
        slot.ended.wait_for(lock, std::chrono::milliseconds(50), [&] { return slot.stage.load() == kEnded; });
    }
}

void LookAhead::Finish(Slot& slot) {
    if (!slot.posted) return;
    if (m_waitHook) AwaitSlot(slot);
    m_pool.Finish(slot.ticket);
    slot.posted = false;
}

void LookAhead::Drop(Slot& slot) {
    Finish(slot);
    slot.output.reset();  // a new file without a name: it goes with its descriptor
    slot.done = false;
    slot.expected = 0;
}

void LookAhead::Wait() {
    for (auto& slot : m_slots) Finish(*slot);
}

std::size_t LookAhead::DropPrepared() {
    std::size_t dropped = 0;
    for (auto& slot : m_slots) {
        Finish(*slot);
        if (slot->output) ++dropped;  // whole or not: what it wrote takes room
        Drop(*slot);
    }
    return dropped;
}

void LookAhead::Stop() {
    m_stopped = true;
    DropPrepared();
    m_started = m_next;  // the next Take starts again from the file after its own
}

std::uint64_t LookAhead::ExpectedBytes(std::uint64_t sourceBytes) const {
    if (m_way == Direction::Encrypt && !m_choice.codecs.empty())
        return m_choice.codecs.front()->ContainerBytes(sourceBytes);
    return sourceBytes;  // a plain file is never longer than its container
}

void LookAhead::Find(PlannedFile& file) {
    if (!file.sourceAt.valid()) file.sourceAt = m_finder.Find(file.source);
    if (file.outputAt.valid()) return;
    // An output beside its source is in the source's folder.
    file.outputAt = file.sourceAt.valid() && FolderOf(file.output) == FolderOf(file.source)
                        ? FileAt{file.sourceAt.folder, LastNameOf(file.output)}
                        : m_finder.Find(file.output);
}

bool LookAhead::RoomFor(const Folder& folder, std::uint64_t inHand) {
    // The free space last seen, less every byte planned since (ahead and in turns), stands in for
    // a new look while it leaves kLookMargin beyond what is in hand (for others' writes since) and
    // fewer than kLookEvery files were started since: looking costs a call a file, and on some
    // file systems it waits on the folder's lock. Work is refused only on a new look.
    const bool stale = !folder.SameAs(m_room.folder) || m_room.files >= kLookEvery;
    if (!stale && m_room.free >= m_room.planned &&
        m_room.free - m_room.planned >= inHand && m_room.free - m_room.planned - inHand >= kLookMargin)
        return true;
    m_room.folder = folder;
    m_room.free = FreeSpace(folder.fd(), m_observer);
    m_room.planned = 0;
    m_room.files = 0;
    return m_room.free >= inHand;
}

void LookAhead::StartAhead(std::size_t until) {
    // File i has slot i mod depth: the slot of the file being taken is kept for it until the
    // next Take, so the work ahead reaches as far as depth - 1 files after it.
    // Room: each file ahead counted at the most it can take (its size is learnt only on the
    // pool's thread), the file in its turn at its own (RoomFor says when the free space is
    // looked at again).
    until = std::min(until, End());
    const std::uint64_t most = ExpectedBytes(kMostBytes);
    while (m_started < until && !m_stopped.load()) {
        Slot& slot = *m_slots[m_started % m_slots.size()];
        Drop(slot);
        slot.index = m_started++;
        PlannedFile& file = At(slot.index);
        slot.file = &file;
        Find(file);
        if (!file.sourceAt.valid() || !file.outputAt.valid()) continue;  // done in its turn
        std::uint64_t inHand = m_turnBytes + most;
        for (const auto& other : m_slots)
            if (other->output) inHand += other->expected;
        if (!RoomFor(file.outputAt.folder, inHand)) continue;
        m_room.planned += most;
        ++m_room.files;
        slot.output = std::make_unique<StagedFile>();
        slot.expected = most;
        slot.read = FileIdentity{};
        WorkerPool::Job job;
        job.run = &LookAhead::RunSlot;
        slot.stage.store(kPosted);
        job.context = &slot;
        job.pieces = 1;
        // qvn's calling thread does files ahead too while it waits for one; the desktop
        // program's waits with its hook (a key derivation there would hold the window).
        job.shared = !m_waitHook;
        if (m_lastFileNs.load(std::memory_order_relaxed) < kShortFileNs) {
            if (!AnyWaiting()) job.callers = 0;
        } else {
            job.callsNext = true;  // files posted together each get a thread
        }
        slot.ticket = m_pool.Post(job);
        slot.posted = true;
    }
}

bool LookAhead::AnyWaiting() const {
    for (const auto& slot : m_slots)
        if (slot->posted && slot->stage.load() == kPosted) return true;
    return false;
}

void LookAhead::Release() {
    if (m_next > 0) Drop(*m_slots[(m_next - 1) % m_slots.size()]);
}

std::unique_ptr<LookAhead::Prepared> LookAhead::Take(const std::string& source, const std::string& output,
                                                     FileAt* sourceAt, FileAt* outputAt) {
    Release();  // the last one handed over
    m_stopped = false;
    Trim();
    if (m_next >= End() || At(m_next).source != source || At(m_next).output != output) {
        Plan({});  // out of the plan's order: nothing ahead is used
        return nullptr;
    }
    const std::size_t index = m_next++;
    Slot& slot = *m_slots[index % m_slots.size()];
    // A file whose work was not started ahead is done in its turn.
    const bool ahead = m_started > index && slot.index == index && slot.output != nullptr;
    if (m_started <= index) m_started = index + 1;
    // Found now if not before (no work on this file is running: its slot was never posted).
    PlannedFile& file = At(index);
    if (!ahead) Find(file);
    // The file in its turn needs its room too, unless its output is in hand already.
    struct stat turn;
    m_turnBytes = 0;
    if (!ahead && StatusOf(file.sourceAt, turn) && S_ISREG(turn.st_mode))
        m_turnBytes = ExpectedBytes(static_cast<std::uint64_t>(turn.st_size));
    m_room.planned += m_turnBytes;  // written in its turn: no longer free at the last look
    StartAhead(index + m_slots.size());
    if (ahead) Finish(slot);
    // The turn works where the plan found the files; the plan holds them no longer.
    const FileAt from = std::move(file.sourceAt), to = std::move(file.outputAt);
    file.sourceAt = {};
    file.outputAt = {};
    if (sourceAt != nullptr) *sourceAt = from;
    if (outputAt != nullptr) *outputAt = to;
    if (!ahead) return nullptr;
    struct stat now;
    if (!slot.done || !StatusOf(from, now) || !slot.read.UnchangedIn(now)) {
        Drop(slot);
        return nullptr;
    }
    return std::make_unique<Prepared>(Prepared{*slot.output, slot.read});
}

}  // namespace qv
