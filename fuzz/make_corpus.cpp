// Writes the fuzz targets' starting corpus into the folder given as the argument: containers
// under the fuzz password that reach what small inputs never do (whole chunks followed by
// single blocks and a partial one, and runs long enough for the read-ahead thread), each as one
// input: a mode byte (0: the container as it stands, with a round trip of the same bytes too)
// and the container.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "container/FileCipher.h"
#include "fuzz/FuzzPassword.h"
#include "tests/support/SampleBytes.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    const std::size_t sizes[] = {0, 1, 7, 8, 9, 4008, 4016 + 8, 2 * 4016 - 8, 2 * 4016 + 3,
                                 3 * 4016 + 8, 256 * 1024 + 1};
    FileCipher cipher;
    for (const std::size_t size : sizes) {
        const std::string plain = folder + "/plain.tmp", container = plain + ".qvn";
        {
            std::ofstream out(plain, std::ios::binary | std::ios::trunc);
            out << qvtest::SampleText(size);
        }
        if (cipher.EncryptFile(plain.c_str(), container.c_str(), qvfuzz::kPassword, 4) != 1) return 1;
        std::ifstream in(container, std::ios::binary);
        std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
        std::ofstream input(folder + "/container-" + std::to_string(size), std::ios::binary | std::ios::trunc);
        input.put('\0');
        input.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        ::unlink(plain.c_str());
        ::unlink(container.c_str());
    }
    return 0;
}
