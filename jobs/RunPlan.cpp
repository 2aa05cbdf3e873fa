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
    // Every file of each source, in order.
    std::unordered_map<FileKey, std::vector<std::size_t>, FileKeyHash> sources;
    for (std::size_t i = 0; i < files.size(); ++i)
        if (files[i].source.known()) sources[files[i].source].push_back(i);
    std::unordered_map<FileKey, std::size_t, FileKeyHash> made;  // outputs of the files kept
    std::vector<Refusal> refused;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const PlanEntry& file = files[i];
        if (file.source.known()) {
            const std::size_t first = sources[file.source].front();
            if (first != i) {
                refused.push_back({i, first, Why::Again});
                continue;
            }
        }
        if (!file.output.known() || file.output == file.source) continue;
        const auto input = sources.find(file.output);
        if (input != sources.end()) {
            const std::vector<std::size_t>& others = input->second;
            const auto later = std::upper_bound(others.begin(), others.end(), i);
            refused.push_back({i, later != others.end() ? *later : others.front(), Why::ReplacesInput});
            continue;
        }
        const auto earlier = made.emplace(file.output, i);
        if (!earlier.second) refused.push_back({i, earlier.first->second, Why::SameOutput});
    }
    return refused;
}

}  // namespace qv
