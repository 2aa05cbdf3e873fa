#include "jobs/LookAhead.h"

#include <algorithm>

#include "container/FileCipher.h"

namespace qv {

LookAhead::LookAhead(bool encrypt, const unsigned char* key, std::uint32_t keyLength,
                     WorkerPool& pool, unsigned depth)
    : m_encrypt(encrypt), m_key(key), m_keyLength(keyLength), m_pool(pool) {
    depth = std::min(std::max(depth, 1u), WorkerPool::kMaxPending / 2);
    for (unsigned i = 0; i < depth; ++i) {
        m_slots.push_back(std::make_unique<Slot>());
        m_slots.back()->owner = this;
    }
}

LookAhead::~LookAhead() {
    for (auto& slot : m_slots) Drop(*slot);
}

void LookAhead::Plan(std::vector<PlannedFile> files) {
    for (auto& slot : m_slots) Drop(*slot);
    m_plan = std::move(files);
    m_next = 0;
    m_started = 0;
}

void LookAhead::Prepare(void* context, unsigned) noexcept {
    Slot& slot = *static_cast<Slot*>(context);
    const LookAhead& self = *slot.owner;
    const PlannedFile& file = self.m_plan[slot.index];
    slot.result = 0;
    if (file.source == file.output) return;  // refused in its turn (a name without ".qvn")
    try {
        // Only a small regular file; a look that does not open it.
        struct stat st;
        if (::stat(file.source.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
            static_cast<std::uint64_t>(st.st_size) > kMostBytes)
            return;
        OutputOptions options;
        options.mayReplace = false;  // used only where nothing is at the output in its turn
        options.sourceRead = &slot.read;
        options.batch = &slot.batch;
        options.prepared = slot.output.get();
        FileCipher cipher;
        slot.result = self.m_encrypt
                          ? cipher.EncryptFile(file.source.c_str(), file.output.c_str(), self.m_key,
                                               self.m_keyLength, options)
                          : cipher.DecryptFile(file.source.c_str(), file.output.c_str(), self.m_key,
                                               self.m_keyLength, options);
    } catch (...) {
        slot.result = 0;  // (memory): the turn does it again
    }
}

void LookAhead::Finish(Slot& slot) {
    if (!slot.posted) return;
    m_pool.Finish(slot.ticket);
    slot.posted = false;
}

void LookAhead::Drop(Slot& slot) {
    Finish(slot);
    slot.output.reset();  // a new file without a name: it goes with its descriptor
    slot.result = 0;
}

void LookAhead::Wait() {
    for (auto& slot : m_slots) Finish(*slot);
}

void LookAhead::StartAhead(std::size_t until) {
    // File i has slot i mod depth: the slot of the file being taken is kept for it until the
    // next Take, so the work ahead reaches as far as depth - 1 files after it.
    until = std::min(until, m_plan.size());
    while (m_started < until) {
        Slot& slot = *m_slots[m_started % m_slots.size()];
        Drop(slot);
        slot.index = m_started++;
        slot.output = std::make_unique<StagedFile>();
        slot.read = FileIdentity{};
        WorkerPool::Job job;
        job.run = &LookAhead::Prepare;
        job.context = &slot;
        job.pieces = 1;
        slot.ticket = m_pool.Post(job);
        slot.posted = true;
    }
}

std::unique_ptr<LookAhead::Prepared> LookAhead::Take(const std::string& source,
                                                     const std::string& output) {
    if (m_next > 0) Drop(*m_slots[(m_next - 1) % m_slots.size()]);  // the last one handed over
    if (m_next >= m_plan.size() || m_plan[m_next].source != source || m_plan[m_next].output != output) {
        Plan({});  // out of the plan's order: nothing ahead is used
        return nullptr;
    }
    const std::size_t index = m_next++;
    Slot& slot = *m_slots[index % m_slots.size()];
    // A file whose work was not started ahead is done in its turn.
    const bool ahead = m_started > index && slot.index == index && slot.output != nullptr;
    if (m_started <= index) m_started = index + 1;
    StartAhead(index + m_slots.size());
    if (!ahead) return nullptr;
    Finish(slot);
    struct stat now;
    if (slot.result != 1 || ::stat(source.c_str(), &now) != 0 || !slot.read.UnchangedIn(now)) {
        Drop(slot);
        return nullptr;
    }
    return std::make_unique<Prepared>(Prepared{*slot.output, slot.read});
}

}  // namespace qv
