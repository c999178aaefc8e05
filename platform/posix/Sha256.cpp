/*
 * Computes SHA-256 through OpenSSL's EVP interface and returns it as lowercase hex. TSha256 keeps
 * one context and a sticky failure flag: once any step fails, or Final has run, Update returns
 * false and Final returns an empty string. TSha256File opens a file and reads it block by block.
 */
#include "platform/Sha256.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>

namespace {

// Two lowercase digits per byte, high nibble first: byte 0x3C gives "3c", so a 32-byte digest
// gives 64 characters.
std::string HexOf(const unsigned char* Digest, unsigned Size) {
    static const char Digits[] = "0123456789abcdef";
    std::string Hex;
    for (unsigned I = 0; I < Size; ++I) {
        Hex += Digits[Digest[I] >> 4];
        Hex += Digits[Digest[I] & 15];
    }
    return Hex;
}

} // namespace

struct TSha256::TState {
    EVP_MD_CTX* Context = nullptr;
    bool Failed = false;
    ~TState() { EVP_MD_CTX_free(Context); }
};

TSha256::TSha256() : FState(std::make_unique<TState>()) {
    FState->Context = EVP_MD_CTX_new();
    FState->Failed =
        !FState->Context || EVP_DigestInit_ex(FState->Context, EVP_sha256(), nullptr) != 1;
}

TSha256::~TSha256() = default;

bool TSha256::Update(const void* Data, std::size_t Size) {
    if (FState->Failed) return false;
    // An empty update skips the library call and leaves the state as it was.
    if (Size > 0 && EVP_DigestUpdate(FState->Context, Data, Size) != 1) FState->Failed = true;
    return !FState->Failed;
}

std::string TSha256::Final() {
    if (FState->Failed) return std::string();
    FState->Failed = true; // the hash is over either way
    unsigned char Digest[EVP_MAX_MD_SIZE];
    unsigned Size = 0;
    if (EVP_DigestFinal_ex(FState->Context, Digest, &Size) != 1) return std::string();
    return HexOf(Digest, Size);
}

bool TSha256File::Open(const std::string& Path) {
    CloseFile();
    const int Fd = open(Path.c_str(), O_RDONLY | O_CLOEXEC);
    if (Fd < 0) return false;
    // Only a read-ahead hint; its result is ignored.
    posix_fadvise(Fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    FHandle = Fd;
    return true;
}

long TSha256File::ReadBlock() {
    for (;;) {
        const ssize_t N = read(static_cast<int>(FHandle), &FBlock[0], FBlock.size());
        // Retries only reads cut short by a signal; returns the bytes read, 0 at end of file, or
        // -1 on any other error.
        if (N >= 0 || errno != EINTR) return N < 0 ? -1 : static_cast<long>(N);
    }
}

void TSha256File::CloseFile() {
    if (FHandle != -1) close(static_cast<int>(FHandle));
    FHandle = -1;
}
