// SPDX-License-Identifier: MIT
// Fuzz target, the job: a batch of up to four containers cut from the input (each half of the time
// behind the right digest; sometimes with an output already there, which is declined) decrypted by
// one thread without a plan, and by four threads with a plan (the work ahead, the threshold lowered
// so that small files reach the threads): the same results, the same files left.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "jobs/CipherJob.h"
#include "tests/support/ScratchFolder.h"

namespace {

std::string g_dir;
unsigned char g_digest[16];

void Write(const std::string& path, const std::vector<unsigned char>& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr || (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size())) std::abort();
    std::fclose(f);
}

std::vector<unsigned char> Read(const std::string& path) {
    std::vector<unsigned char> bytes;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return bytes;
    unsigned char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) bytes.insert(bytes.end(), buffer, buffer + n);
    std::fclose(f);
    return bytes;
}

struct Result {
    std::vector<int> outcomes;
    std::vector<std::vector<unsigned char>> files;  // every name of the folder, in order, and its bytes
    std::vector<std::string> names;
    bool operator!=(const Result& o) const { return outcomes != o.outcomes || files != o.files || names != o.names; }
};

Result RunBatch(const std::string& folder, const std::vector<std::vector<unsigned char>>& containers,
                int existing, unsigned threads, bool plan) {
    ::mkdir(folder.c_str(), 0700);
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < containers.size(); ++i) {
        paths.push_back(folder + "/c" + std::to_string(i) + ".qvn");
        Write(paths.back(), containers[i]);
        if (static_cast<int>(i) == existing) Write(folder + "/c" + std::to_string(i), {1});
    }
    Result result;
    {
        qv::JobOptions options;
        options.parallelFrom = qvfuzz::kParallelFrom;
        qv::CipherJob job(qv::Direction::Decrypt, reinterpret_cast<const char*>(qvfuzz::kPassword), 12, false, 1,
                          threads, {}, options);
        if (plan) job.Plan(paths);
        for (const std::string& path : paths) result.outcomes.push_back(static_cast<int>(job.Run(path).result));
    }
    for (const std::string& name : qvtest::Listing(folder)) {
        result.names.push_back(name);
        result.files.push_back(Read(folder + "/" + name));
        ::unlink((folder + "/" + name).c_str());
    }
    ::rmdir(folder.c_str());
    return result;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static qvtest::ScratchFolder scratch("qv-fuzz-batch");
    g_dir = scratch.path();
    qvfuzz::KeyDigest(g_digest);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const unsigned mode = data[0];
    // Up to four files: each a length byte (times 8, plus its low bits) and that many bytes.
    std::vector<std::vector<unsigned char>> containers;
    std::size_t at = 1;
    for (unsigned i = 0; i < 4 && at < size; ++i) {
        const std::size_t want = std::size_t{data[at]} * 8 + (data[at] & 7);
        ++at;
        const std::size_t n = std::min(want, size - at);
        std::vector<unsigned char> c;
        if ((mode >> i) & 1) c.assign(g_digest, g_digest + 16);
        c.insert(c.end(), data + at, data + at + n);
        containers.push_back(std::move(c));
        at += n;
    }
    const int existing = (mode & 0x30) == 0x30 ? static_cast<int>((mode >> 6) % 4) : -1;
    const Result one = RunBatch(g_dir + "/one", containers, existing, 1, false);
    const Result ahead = RunBatch(g_dir + "/ahead", containers, existing, 4, true);
    if (one != ahead) std::abort();
    return 0;
}
