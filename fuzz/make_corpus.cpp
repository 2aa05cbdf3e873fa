// SPDX-License-Identifier: MIT
// Writes the fuzz targets' starting corpora into the two folders given as arguments: containers
// under the fuzz password, each as one input (a mode byte of 2: the bytes as they stand, with a
// round trip of the same bytes too). The first folder gets small ones (around the block and the
// trailer rules), the second longer ones (whole chunks followed by single blocks and a partial
// one, and enough blocks to reach several threads with the lowered threshold).
#include <cstdio>
#include <fstream>
#include <string>

#include "container/QvnCodec.h"
#include "fuzz/FuzzSupport.h"
#include "tests/support/SampleBytes.h"

namespace {

void Put(const std::string& folder, std::size_t size, const qv::QvnCodec& codec) {
    const std::string plain = qvtest::SampleText(size);
    const auto encoder = codec.NewEncoder();
    std::string out(qv::Codec::kMaxHeaderBytes + size + 32, '\0');
    auto* o = reinterpret_cast<unsigned char*>(&out[0]);
    const auto* p = reinterpret_cast<const unsigned char*>(plain.data());
    std::size_t at = 0;
    encoder->Header(o, at);
    const std::size_t middle = size == 0 ? 0 : (size - 1) / 8;
    encoder->Pieces(p, o + at, 0, middle);
    encoder->Seen(0, o + at, middle * 8);
    at += middle * 8;
    at += encoder->Finish(p + middle * 8, size - middle * 8, middle, o + at);
    std::ofstream input(folder + "/container-" + std::to_string(size), std::ios::binary | std::ios::trunc);
    input.put('\2');
    input.write(out.data(), static_cast<std::streamsize>(at));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s SMALL-FOLDER LARGE-FOLDER\n", argv[0]);
        return 2;
    }
    const qv::QvnCodec codec(qvfuzz::kPassword, 4);
    for (const std::size_t size : {0, 1, 7, 8, 9, 15, 16, 17, 63, 64, 65, 200}) Put(argv[1], size, codec);
    for (const std::size_t size : {300, 700, 4008, 4016 + 8, 2 * 4016 - 8, 2 * 4016 + 3})
        Put(argv[2], size, codec);
    return 0;
}
