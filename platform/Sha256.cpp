/*
 * Hashes a file in slices of 1 MiB reads, so the loop can run between slices. The calls go Open,
 * then Step until it returns false, then Final; Sha256OfFile runs that sequence in 64 MiB slices.
 */
#include "platform/Sha256.h"

#include "platform/Text.h"

bool IsSha256Hex(const std::string& Text) {
    if (Text.size() != 64) return false;
    for (char C : Text)
        if (!IsHexDigit(C)) return false;
    return true;
}

std::string LowerSha256Hex(const std::string& Text) {
    return AsciiLower(Text);
}

namespace {
constexpr std::size_t ReadBlockSize = 1 << 20;
}

TSha256File::TSha256File() = default;

TSha256File::~TSha256File() {
    CloseFile();
}

bool TSha256File::Step(std::size_t MaxBytes) {
    if (FFailed || FHandle == -1) return false;
    FBlock.resize(ReadBlockSize);
    std::size_t Done = 0;
    // Only whole blocks are read, so a slice may run past MaxBytes by less than one block.
    while (Done < MaxBytes) {
        const long N = ReadBlock();
        if (N <= 0 || !FHash.Update(FBlock.data(), static_cast<std::size_t>(N))) {
            // The end of the file (N == 0) is not a failure; a read error or a failed Update is.
            FFailed = N != 0;
            CloseFile();
            return false;
        }
        Done += static_cast<std::size_t>(N);
    }
    return true;
}

std::string TSha256File::Final() {
    CloseFile();
    return FFailed ? std::string() : FHash.Final();
}

std::string Sha256OfFile(const std::string& Path) {
    TSha256File File;
    if (!File.Open(Path)) return std::string();
    while (File.Step(64 * ReadBlockSize)) {
    }
    return File.Final();
}
