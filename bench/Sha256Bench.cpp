// Times the file hash that a pinned download runs after its last byte:
//   sha256_bench FILE [RUNS]
// prints the digest and, per run, the seconds and MiB/s of hashing FILE.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/Files.h"
#include "platform/Sha256.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs("usage: sha256_bench FILE [RUNS]\n", stderr);
        return 2;
    }
    const std::string Path = argv[1];
    const int Runs = argc > 2 ? std::atoi(argv[2]) : 3;
    const double MiB = static_cast<double>(FileSizeOf(Path)) / (1024.0 * 1024.0);
    for (int I = 0; I < Runs; ++I) {
        const auto Start = std::chrono::steady_clock::now();
        const std::string Digest = Sha256OfFile(Path);
        const std::chrono::duration<double> Took = std::chrono::steady_clock::now() - Start;
        if (Digest.empty()) {
            std::fprintf(stderr, "cannot hash %s\n", Path.c_str());
            return 1;
        }
        std::printf("%s  %.3f s  %.0f MiB/s\n", Digest.c_str(), Took.count(), MiB / Took.count());
    }
    return 0;
}
