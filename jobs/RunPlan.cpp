// SPDX-License-Identifier: MIT
#include "jobs/RunPlan.h"

#include <algorithm>
#include <functional>
#include <unordered_map>

namespace qv {

std::size_t FileKeyHash::operator()(const FileKey& key) const {
    std::size_t hash = std::hash<std::string>()(key.name);
    for (const auto part : {static_cast<std::size_t>(key.device), static_cast<std::size_t>(key.folder)})
        hash ^= part + 0x9e3779b97f4a7c15ull + (hash << 6) + (hash >> 2);
    return hash;
}

namespace {

// Keys looked up where they lie in the list, without a copy of their names.
struct KeyPointerHash {
    std::size_t operator()(const FileKey* key) const { return FileKeyHash()(*key); }
};
struct KeyPointerEqual {
    bool operator()(const FileKey* a, const FileKey* b) const { return *a == *b; }
};

}  // namespace

FileKey KeyOf(const FileAt& at) {
    if (!at.valid()) return {};
    return {at.folder.device(), at.folder.inode(), at.name};
}

PlanEntry PlanEntryOf(const std::string& source, const std::string& output, const FileAt* found,
                      FolderFinder& finder) {
    const FileAt sourceAt = found != nullptr && found->valid() ? *found : finder.Find(source);
    // An output beside its source is in the source's folder, as the job finds it.
    const FileAt outputAt = sourceAt.valid() && FolderOf(output) == FolderOf(source)
                                ? FileAt{sourceAt.folder, LastNameOf(output)}
                                : finder.Find(output);
    return {KeyOf(sourceAt), KeyOf(outputAt)};
}

std::vector<Refusal> RefusalsOf(const std::vector<PlanEntry>& files) {
    using Why = Refusal::Why;
    // The first file of each source, and from each file the next one of the same source (none:
    // files.size()), so that a source named once costs one entry and no list of its own.
    const std::size_t none = files.size();
    std::unordered_map<const FileKey*, std::size_t, KeyPointerHash, KeyPointerEqual> sources;
    sources.reserve(files.size());
    std::vector<std::size_t> next(files.size(), none);
    std::vector<std::size_t> last(files.size(), none);  // of a first file: the last one so far
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (!files[i].source.known()) continue;
        const auto entry = sources.emplace(&files[i].source, i);
        if (entry.second) continue;
        const std::size_t first = entry.first->second;
        next[last[first] == none ? first : last[first]] = i;
        last[first] = i;
    }
    std::unordered_map<const FileKey*, std::size_t, KeyPointerHash, KeyPointerEqual> made;  // outputs kept
    made.reserve(files.size());
    std::vector<Refusal> refused;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const PlanEntry& file = files[i];
        if (file.source.known()) {
            const std::size_t first = sources.find(&file.source)->second;
            if (first != i) {
                refused.push_back({i, first, Why::Again});
                continue;
            }
        }
        if (!file.output.known() || file.output == file.source) continue;
        const auto input = sources.find(&file.output);
        if (input != sources.end()) {
            // The first file of that source after this one, else its first.
            std::size_t other = input->second;
            while (other != none && other <= i) other = next[other];
            refused.push_back({i, other != none ? other : input->second, Why::ReplacesInput});
            continue;
        }
        const auto earlier = made.emplace(&file.output, i);
        if (!earlier.second) refused.push_back({i, earlier.first->second, Why::SameOutput});
    }
    return refused;
}

}  // namespace qv
