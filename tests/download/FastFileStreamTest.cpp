#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "TempFolder.h"
#include "download/FastFileStream.h"

namespace fs = std::filesystem;

namespace {

class FastFileStreamTest : public TTempFolderTest {
protected:
    std::string ReadAt(const std::string& Name, std::int64_t Offset, std::size_t Len) {
        std::ifstream In(NativeOf(Name), std::ios::binary);
        In.seekg(Offset);
        std::string Data(Len, '\0');
        In.read(&Data[0], static_cast<std::streamsize>(Len));
        Data.resize(static_cast<std::size_t>(In.gcount()));
        return Data;
    }
};

constexpr std::int64_t G = 65536;

TEST(WriteViewTest, BaseIsAlignedOnlyAboveOneGranularityUnit) {
    struct TCase {
        std::int64_t Offset;
        std::uint32_t Len;
        TWriteView Want;
    };
    const TCase Cases[] = {
        {0, 100, {0, 0, 100}},
        {65535, 10, {0, 65535, 65545}},
        {65536, 10, {0, 65536, 65546}}, // equal to the unit: still from 0
        {65537, 10, {65536, 1, 11}},
        {131072, 10, {131072, 0, 10}},
        {(std::int64_t(1) << 32) + 5, 3, {std::int64_t(1) << 32, 5, 8}},
    };
    for (const TCase& C : Cases) {
        const TWriteView V = WriteViewFor(C.Offset, C.Len, G);
        EXPECT_EQ(V.Base, C.Want.Base) << C.Offset;
        EXPECT_EQ(V.Delta, C.Want.Delta) << C.Offset;
        EXPECT_EQ(V.Length, C.Want.Length) << C.Offset;
    }
}

// 0 stands for the system's own granularity.
class FastFileStreamWrites : public FastFileStreamTest,
                             public ::testing::WithParamInterface<std::int64_t> {
protected:
    std::unique_ptr<TFastFileStream> MakeWriter() {
        return GetParam() ? std::make_unique<TFastFileStream>(GetParam())
                          : std::make_unique<TFastFileStream>();
    }
};

TEST_P(FastFileStreamWrites, BlocksLandAtTheirOffsetsAcrossViewBoundaries) {
    const std::int64_t Size = 3 * G + 100;
    std::string Model(static_cast<std::size_t>(Size), '.');
    Write("数据.~qmvt", Model);

    auto Writer = MakeWriter();
    ASSERT_TRUE(Writer->Open(PathOf("数据.~qmvt")));
    EXPECT_EQ(Writer->FileSize(), Size);

    struct TBlock {
        std::int64_t Offset;
        std::uint32_t Len;
        bool Lands;
    };
    // Out of order on purpose: parts deliver interleaved.
    const TBlock Blocks[] = {
        {2 * G, 5, true},
        {0, 100, true},
        {G - 1, 2, true},                // spans the first unit boundary
        {G, 10, true},                   // equal to the unit
        {G + 1, 10, true},               // just above it
        {G - 5, uint32_t(G + 10), true}, // spans two boundaries
        {4096 - 3, 7, true},             // spans a page boundary
        {Size - 1, 1, true},             // the last byte
        {Size - 5, 10, false},           // reaches past the end: not even its first bytes land
        {Size, 1, false},
        {-4, 8, false},
    };
    char Fill = 'A';
    for (const TBlock& B : Blocks) {
        const std::string Data(B.Len, Fill++);
        EXPECT_EQ(Writer->WriteBuffer(B.Offset, Data.data(), B.Len), B.Lands) << B.Offset;
        if (B.Lands) Model.replace(static_cast<std::size_t>(B.Offset), B.Len, Data);
    }
    Writer.reset(); // closes the file
    const std::string Got = Read("数据.~qmvt");
    ASSERT_EQ(Got.size(), Model.size());
    EXPECT_TRUE(Got == Model) << "first difference at "
                              << std::mismatch(Got.begin(), Got.end(), Model.begin()).first -
                                     Got.begin();
}

INSTANTIATE_TEST_SUITE_P(Granularity, FastFileStreamWrites, ::testing::Values(0, G));

TEST_F(FastFileStreamTest, OpenFailsOnMissingAndEmptyFilesAndWritesThenChangeNothing) {
    TFastFileStream Never;
    EXPECT_FALSE(Never.WriteBuffer(0, "x", 1)); // never opened: nothing to write to
    EXPECT_FALSE(Never.ErrorText().empty());

    TFastFileStream Missing;
    EXPECT_FALSE(Missing.Open(PathOf("缺少.~qmvt")));
    EXPECT_NE(Missing.ErrorText().find(PathOf("缺少.~qmvt")), std::string::npos)
        << Missing.ErrorText();
    EXPECT_EQ(Missing.FileName(), PathOf("缺少.~qmvt"));
    Missing.WriteBuffer(0, "x", 1);
    EXPECT_FALSE(fs::exists(NativeOf("缺少.~qmvt")));

    Write("空.~qmvt", "");
    TFastFileStream Empty;
    EXPECT_FALSE(Empty.Open(PathOf("空.~qmvt")));
    Empty.WriteBuffer(0, "x", 1);
    EXPECT_EQ(fs::file_size(NativeOf("空.~qmvt")), 0u);

    EXPECT_FALSE(TFastFileStream().Open(U8(Root))); // a folder is no file
}

// Another program shortens the file while it is written: the next write and the flush
// fail, naming the file, and nothing grows it back with a hole. Windows refuses the cut
// while the file is open; there the writes go on.
TEST_F(FastFileStreamTest, AFileShortenedByAnotherProgramFailsTheWrites) {
    ASSERT_TRUE(CreateSizedFile(PathOf("短.~qmvt"), 100000));
    TFastFileStream Writer;
    ASSERT_TRUE(Writer.Open(PathOf("短.~qmvt")));
    ASSERT_TRUE(Writer.WriteBuffer(0, "head", 4));
    EXPECT_TRUE(Writer.Flush());
    EXPECT_TRUE(Writer.StillInPlace());
    std::error_code E;
    fs::resize_file(NativeOf("短.~qmvt"), 10, E);
    if (E) {
        EXPECT_TRUE(Writer.WriteBuffer(90000, "tail", 4));
        EXPECT_TRUE(Writer.StillInPlace());
        return;
    }
    EXPECT_FALSE(Writer.WriteBuffer(90000, "tail", 4));
    EXPECT_FALSE(Writer.Flush());
    EXPECT_FALSE(Writer.StillInPlace());
    EXPECT_NE(Writer.ErrorText().find(PathOf("短.~qmvt")), std::string::npos);
    EXPECT_NE(Writer.ErrorText().find("shortened"), std::string::npos) << Writer.ErrorText();
    EXPECT_EQ(fs::file_size(NativeOf("短.~qmvt")), 10u);
}

TEST_F(FastFileStreamTest, OffsetsBeyondFourGiB) {
    // A sparse file: only the pages written take disk space.
    const std::int64_t FourGiB = std::int64_t(1) << 32;
    const std::int64_t Size = FourGiB + 3 * G + 7;
    { std::ofstream(NativeOf("大.~qmvt"), std::ios::binary); }
    fs::resize_file(NativeOf("大.~qmvt"), static_cast<std::uintmax_t>(Size));

    {
        TFastFileStream Writer;
        ASSERT_TRUE(Writer.Open(PathOf("大.~qmvt")));
        EXPECT_EQ(Writer.FileSize(), Size);
        Writer.WriteBuffer(FourGiB - 3, "border", 6);
        Writer.WriteBuffer(FourGiB + G + 1, "high", 4);
        Writer.WriteBuffer(Size - 4, "tail", 4);
        Writer.WriteBuffer(Size - 2, "over", 4);
    }
    EXPECT_EQ(ReadAt("大.~qmvt", FourGiB - 3, 6), "border");
    EXPECT_EQ(ReadAt("大.~qmvt", FourGiB + G + 1, 4), "high");
    EXPECT_EQ(ReadAt("大.~qmvt", Size - 4, 4), "tail");
    // A lost high half of the offset would have put the block here.
    EXPECT_EQ(ReadAt("大.~qmvt", G + 1, 4), std::string(4, '\0'));
}

TEST_F(FastFileStreamTest, CreateSizedFileCreatesOrReplacesAtExactlyTheSize) {
    struct TCase {
        const char* Existing; // nullptr: no file before
        std::int64_t Size;
    };
    const TCase Cases[] = {
        {nullptr, 1000}, {"longer than ten bytes", 10}, {"ab", 70000}, {"old", 0}};
    for (const TCase& C : Cases) {
        if (C.Existing)
            Write("安装.exe.~qmvt", C.Existing);
        else
            fs::remove(NativeOf("安装.exe.~qmvt"));
        EXPECT_TRUE(CreateSizedFile(PathOf("安装.exe.~qmvt"), C.Size)) << C.Size;
        EXPECT_EQ(fs::file_size(NativeOf("安装.exe.~qmvt")), static_cast<std::uintmax_t>(C.Size));
    }
    // The sized file takes the writer at once.
    ASSERT_TRUE(CreateSizedFile(PathOf("安装.exe.~qmvt"), 5000));
    {
        TFastFileStream Writer;
        ASSERT_TRUE(Writer.Open(PathOf("安装.exe.~qmvt")));
        Writer.WriteBuffer(4990, "0123456789", 10);
    }
    EXPECT_EQ(ReadAt("安装.exe.~qmvt", 4990, 10), "0123456789");
}

TEST_F(FastFileStreamTest, CreateSizedFileRefusesMissingFolderAndNegativeSize) {
    EXPECT_FALSE(CreateSizedFile(PathOf("没有") + "/" + "文件.~qmvt", 10));
    EXPECT_FALSE(fs::exists(NativeOf("没有")));
    Write("旧.~qmvt", "keep");
    EXPECT_FALSE(CreateSizedFile(PathOf("旧.~qmvt"), -1));
    EXPECT_EQ(Read("旧.~qmvt"), "keep");
}

// A full disk, made by a file-size limit: the ctest entry download_full_disk runs this test
// under "ulimit -f" with the limit in bytes in SETUP_TEST_FILE_LIMIT.
TEST_F(FastFileStreamTest, FullDiskFailsAtCreation) {
    const char* Limit = std::getenv("SETUP_TEST_FILE_LIMIT");
    if (!Limit) GTEST_SKIP() << "runs under a file-size limit as download_full_disk";
    const std::int64_t Max = std::atoll(Limit);
    EXPECT_TRUE(CreateSizedFile(PathOf("小.~qmvt"), 1 << 20));
    EXPECT_EQ(fs::file_size(NativeOf("小.~qmvt")), 1u << 20);
    // Over the limit, and over 4 GiB: a size cut to 32 bits would fit and pass.
    EXPECT_FALSE(CreateSizedFile(PathOf("大.~qmvt"), Max + (1 << 20)));
    EXPECT_TRUE(fs::exists(NativeOf("大.~qmvt")));
    EXPECT_EQ(fs::file_size(NativeOf("大.~qmvt")), 0u); // no disk space kept
}

} // namespace
