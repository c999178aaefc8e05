#pragma once
// SHA-256 from the system's own implementation (CryptoAPI on Windows, OpenSSL's libcrypto
// elsewhere): incrementally over blocks, or over a whole file read in large blocks.

#include <cstddef>
#include <memory>
#include <string>

class TSha256 {
public:
    TSha256();
    ~TSha256();
    TSha256(const TSha256&) = delete;
    TSha256& operator=(const TSha256&) = delete;

    // False once the system's hash has failed; later calls change nothing.
    bool Update(const void* Data, std::size_t Size);
    // The digest as 64 lower-case hex digits; empty when the hash failed. Ends the hash:
    // Update and Final do nothing after it.
    std::string Final();

private:
    struct TState;
    std::unique_ptr<TState> FState;
};

// The digest of the file at Path, read in large blocks (never held whole); empty when the
// file cannot be read or the hash fails.
std::string Sha256OfFile(const std::string& Path);

// Whether Text is 64 hex digits (any case), and the same digits in lower case.
bool IsSha256Hex(const std::string& Text);
std::string LowerSha256Hex(const std::string& Text);
