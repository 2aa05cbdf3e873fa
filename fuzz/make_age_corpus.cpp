// SPDX-License-Identifier: MIT
// Writes the starting corpus of qv_fuzz_age into the folder given: age files of the fuzz
// password at work factor 4, binary and text, around the chunk boundary.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "container/age/AgeFormat.h"
#include "fuzz/FuzzSupport.h"

namespace {

class Memory : public qv::age::Source {
public:
    explicit Memory(std::string bytes) : m_bytes(std::move(bytes)) {}
    long Read(unsigned char* buffer, std::size_t n) override {
        // Hands out what is left at most: 100 bytes read 64 at a time give 64, 36, then 0 for the
        // end.
        const std::size_t take = std::min(n, m_bytes.size() - m_at);
        m_bytes.copy(reinterpret_cast<char*>(buffer), take, m_at);
        m_at += take;
        return static_cast<long>(take);
    }

private:
    std::string m_bytes;
    std::size_t m_at = 0;
};

class File : public qv::age::Sink {
public:
    explicit File(const std::string& path) : m_file(std::fopen(path.c_str(), "wb")) {
        if (m_file == nullptr) std::abort();
    }
    ~File() { std::fclose(m_file); }
    bool Write(const unsigned char* data, std::size_t n) override {
        return std::fwrite(data, 1, n, m_file) == n;
    }

private:
    std::FILE* m_file;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    // 65536 bytes fill one age chunk exactly; 65537 put a single byte into a second.
    for (const std::size_t size : {0u, 1u, 100u, 65536u, 65537u}) {
        for (const bool armor : {false, true}) {
            qv::age::Options options;
            // The fuzz target refuses work factors above 4, so a higher one here would yield seeds
            // that never reach decryption.
            options.workFactor = 4;
            options.armor = armor;
            Memory in(std::string(size, 'p'));
            // Gives names such as age-100 and text-100; the folder must exist, since a failed open
            // aborts.
            File out(std::string(argv[1]) + (armor ? "/text-" : "/age-") + std::to_string(size));
            // The size less 1 leaves out the terminating zero, as the fuzz target does, so both
            // use the same password.
            if (!qv::age::Encrypt(qvfuzz::kPassword, sizeof qvfuzz::kPassword - 1, in, out, options).ok())
                return 1;
        }
    }
    return 0;
}
