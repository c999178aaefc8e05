#pragma once
// SHA-256 from the system's own implementation (CryptoAPI on Windows, OpenSSL's libcrypto
// elsewhere): incrementally over blocks, or over a whole file read in large blocks.

#include <cstddef>
#include <cstdint>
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

// A file hashed a slice at a time, so that the loop can run between slices. The file is
// read in large blocks and never held whole.
class TSha256File {
public:
    TSha256File();
    ~TSha256File();
    TSha256File(const TSha256File&) = delete;
    TSha256File& operator=(const TSha256File&) = delete;

    // False when the file cannot be opened for reading.
    bool Open(const std::string& Path);
    // Hashes up to MaxBytes more of the file; false once the end has been reached or a
    // read has failed.
    bool Step(std::size_t MaxBytes);
    // After the last Step: the digest, or empty when a read or the hash failed.
    std::string Final();

private:
    // One block from the file into FBlock; its size, 0 at the end, -1 on a read failure.
    long ReadBlock();
    void CloseFile();

    TSha256 FHash;
    std::intptr_t FHandle = -1;
    bool FFailed = false;
    std::string FBlock;
};

// The digest of the file at Path; empty when the file cannot be read or the hash fails.
std::string Sha256OfFile(const std::string& Path);

// Whether Text is 64 hex digits (any case), and the same digits in lower case.
bool IsSha256Hex(const std::string& Text);
std::string LowerSha256Hex(const std::string& Text);
