/*
 * Checks TSha256 against published digests, fed whole or in uneven slices, and checks Sha256OfFile
 * on files that span several read blocks, on an empty file and on a missing one. It also checks
 * the hex-digest helpers. Final gives the lowercase hex digest once; after that the hash is over
 * and Final gives an empty string.
 */
#include <gtest/gtest.h>

#include <string>

#include "TempFolder.h"
#include "platform/Sha256.h"

namespace {

// Published test vectors of SHA-256.
const std::string MillionA = "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0";

TEST(Sha256Test, KnownDigests) {
    const struct {
        std::string Message, Digest;
    } Cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Message);
        TSha256 Hash;
        EXPECT_TRUE(Hash.Update(C.Message.data(), C.Message.size()));
        EXPECT_EQ(Hash.Final(), C.Digest);
    }
}

// Blocks of uneven sizes, the empty one included, hash as the whole message does.
TEST(Sha256Test, UpdatesInSlicesHashTheWholeMessage) {
    const std::string Data(1000000, 'a');
    TSha256 Hash;
    // The slices total 104288 bytes. They include empty ones and sizes around the 64-byte block
    // (63, 64, 65); the remaining 895712 bytes follow in one call.
    const std::size_t Slices[] = {0, 1, 63, 64, 65, 4095, 100000, 0};
    std::size_t Done = 0;
    for (std::size_t Size : Slices) {
        Hash.Update(Data.data() + Done, Size);
        Done += Size;
    }
    Hash.Update(Data.data() + Done, Data.size() - Done);
    EXPECT_EQ(Hash.Final(), MillionA);
    EXPECT_EQ(Hash.Final(), ""); // the hash is over
}

// Write and PathOf come from TTempFolderTest, whose folder holds the test files.
class Sha256FileTest : public TTempFolderTest {};

TEST_F(Sha256FileTest, HashesAFileAcrossReadBlocks) {
    // Over three of the reader's 1 MiB blocks, and not a multiple of them.
    const std::string Data(3 * 1048576 + 17, 'a');
    Write("big.bin", Data);
    TSha256 Hash;
    Hash.Update(Data.data(), Data.size());
    // The expected digest comes from hashing the same bytes in memory.
    EXPECT_EQ(Sha256OfFile(PathOf("big.bin")), Hash.Final());

    Write("million.bin", std::string(1000000, 'a'));
    EXPECT_EQ(Sha256OfFile(PathOf("million.bin")), MillionA);
    Write("empty.bin", "");
    EXPECT_EQ(Sha256OfFile(PathOf("empty.bin")),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    // A missing file gives an empty string, unlike an empty file, which has the digest of no
    // bytes.
    EXPECT_EQ(Sha256OfFile(PathOf("missing.bin")), "");
}

TEST(Sha256Test, HexDigitsAreCheckedAndLowered) {
    const std::string Upper = "CDC76E5C9914FB9281A1C7E284D73E67F1809A48A497200E046D39CCC7112CD0";
    EXPECT_TRUE(IsSha256Hex(Upper));
    EXPECT_EQ(LowerSha256Hex(Upper), MillionA);
    // Each rejected string has the wrong length (empty, 63 or 65 characters) or a character that
    // is not a hex digit.
    for (const std::string& Bad : {std::string(), MillionA.substr(1), MillionA + "0",
                                   "g" + MillionA.substr(1), " " + MillionA.substr(1)})
        EXPECT_FALSE(IsSha256Hex(Bad)) << Bad;
}

} // namespace
