// SPDX-License-Identifier: MIT
// Writes the starting corpus of qv_fuzz_age into the folder given: age files of the fuzz
// password at work factor 4, binary and text, around the chunk boundary, made by the engine.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "container/AgeCodec.h"
#include "container/Engine.h"
#include "fuzz/FuzzSupport.h"

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    for (const std::size_t size : {0u, 1u, 100u, 65536u, 65537u}) {
        for (const bool armor : {false, true}) {
            qv::AgeSettings settings;
            settings.workFactor = 4;
            settings.armor = armor;
            const qv::AgeCodec codec(qvfuzz::kPassword, sizeof qvfuzz::kPassword - 1, settings);
            const std::vector<unsigned char> plain(size, 'p');
            const int in = qvfuzz::MemoryFile("plain"), out = qvfuzz::MemoryFile("age");
            qvfuzz::Fill(in, plain.data(), plain.size());
            CFile source, output;
            source.Attach(in);
            output.Attach(out);
            struct stat status;
            if (::fstat(in, &status) != 0) return 1;
            if (!qv::RunFile(qv::Direction::Encrypt, qv::CodecChoice{{&codec}}, source, status, output).done())
                return 1;
            const std::vector<unsigned char> file = qvfuzz::Contents(out);
            const std::string path = std::string(argv[1]) + (armor ? "/text-" : "/age-") + std::to_string(size);
            std::FILE* f = std::fopen(path.c_str(), "wb");
            if (f == nullptr || std::fwrite(file.data(), 1, file.size(), f) != file.size() || std::fclose(f) != 0)
                return 1;
        }
    }
    return 0;
}
