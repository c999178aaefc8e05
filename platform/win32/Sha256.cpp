// SHA-256 through CryptoAPI in advapi32: the AES provider type has SHA-256 from Windows XP
// SP3 on, where bcrypt.dll does not exist.
#include "platform/Sha256.h"

#include <windows.h>
// After windows.h, which it builds on.
#include <wincrypt.h>

#include "platform/win32/WinText.h"

namespace {

// CryptHashData takes a DWORD count: larger buffers are fed in slices.
constexpr std::size_t HashSliceSize = 1u << 30;

// Gives two lowercase digits per byte, high nibble first, so 0xA5 becomes "a5" and Size bytes give
// 2×Size characters.
std::string HexOf(const BYTE* Digest, DWORD Size) {
    static const char Digits[] = "0123456789abcdef";
    std::string Hex;
    for (DWORD I = 0; I < Size; ++I) {
        Hex += Digits[Digest[I] >> 4];
        Hex += Digits[Digest[I] & 15];
    }
    return Hex;
}

} // namespace

// Holds the CryptoAPI handles. The destructor destroys the hash before it releases the provider
// the hash came from. Failed is never cleared once set, so every later Update and Final on the
// object fails.
struct TSha256::TState {
    HCRYPTPROV Provider = 0;
    HCRYPTHASH Hash = 0;
    bool Failed = false;
    ~TState() {
        if (Hash) CryptDestroyHash(Hash);
        if (Provider) CryptReleaseContext(Provider, 0);
    }
};

TSha256::TSha256() : FState(std::make_unique<TState>()) {
    // CRYPT_VERIFYCONTEXT asks for a context without stored keys. If acquiring fails, the || skips
    // CryptCreateHash and Hash stays 0.
    FState->Failed = !CryptAcquireContextW(&FState->Provider, nullptr, nullptr, PROV_RSA_AES,
                                           CRYPT_VERIFYCONTEXT) ||
                     !CryptCreateHash(FState->Provider, CALG_SHA_256, 0, 0, &FState->Hash);
}

TSha256::~TSha256() = default;

bool TSha256::Update(const void* Data, std::size_t Size) {
    const BYTE* Bytes = static_cast<const BYTE*>(Data);
    // Stops at the first failing slice. With Size 0 this makes no call and returns the current
    // state.
    while (!FState->Failed && Size > 0) {
        const std::size_t Slice = Size < HashSliceSize ? Size : HashSliceSize;
        if (!CryptHashData(FState->Hash, Bytes, static_cast<DWORD>(Slice), 0))
            FState->Failed = true;
        Bytes += Slice;
        Size -= Slice;
    }
    return !FState->Failed;
}

std::string TSha256::Final() {
    if (FState->Failed) return std::string();
    // From here on Update returns false and a second Final returns an empty string.
    FState->Failed = true; // the hash is over either way
    BYTE Digest[32];
    DWORD Size = sizeof Digest;
    if (!CryptGetHashParam(FState->Hash, HP_HASHVAL, Digest, &Size, 0)) return std::string();
    return HexOf(Digest, Size);
}

// Closes any previous file first. Other handles may go on reading or writing the file, and the
// sequential-scan flag hints the system to read ahead.
bool TSha256File::Open(const std::string& Path) {
    CloseFile();
    const HANDLE File =
        CreateFileW(Widen(Path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (File == INVALID_HANDLE_VALUE) return false;
    FHandle = reinterpret_cast<std::intptr_t>(File);
    return true;
}

// Returns the count read into FBlock, which is 0 at the end of the file and -1 when ReadFile
// fails.
long TSha256File::ReadBlock() {
    DWORD Read = 0;
    if (!ReadFile(reinterpret_cast<HANDLE>(FHandle), &FBlock[0], static_cast<DWORD>(FBlock.size()),
                  &Read, nullptr))
        return -1;
    return static_cast<long>(Read);
}

void TSha256File::CloseFile() {
    // FHandle always ends as -1, so a second call closes nothing.
    if (FHandle != -1) CloseHandle(reinterpret_cast<HANDLE>(FHandle));
    FHandle = -1;
}
