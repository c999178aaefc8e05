/*
 * Tests the file helpers of platform/Files.h with names in Chinese passed as UTF-8 strings. Each
 * test gets its own folder under the temp directory, named after the test, created in SetUp and
 * removed in TearDown. PathOf builds the helpers' UTF-8 paths inside that folder. Write and Read
 * go through std::filesystem via U8Path, so the test's own file access does not depend on the
 * helpers being tested.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "U8Path.h"
#include "platform/Files.h"
#include "platform/Text.h"

namespace fs = std::filesystem;

namespace {

class FilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        Root = fs::temp_directory_path() /
               U8Path("setup-files-测试-" +
                      std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        // Any leftover from an earlier run is removed first, so each test starts from an empty
        // folder.
        fs::remove_all(Root);
        fs::create_directories(Root);
    }
    void TearDown() override { fs::remove_all(Root); }

    std::string PathOf(const std::string& Name) { return U8(Root / U8Path(Name)); }
    void Write(const std::string& Name, const std::string& Data) {
        // Binary mode writes the bytes as given, with no line-end translation.
        std::ofstream(Root / U8Path(Name), std::ios::binary) << Data;
    }
    std::string Read(const std::string& Name) {
        std::ifstream In(Root / U8Path(Name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(In), {});
    }

    fs::path Root;
};

// FileSizeOf returns −1 both for a missing file and for a directory, and FileExists is false for a
// directory.
TEST_F(FilesTest, ExistenceAndSizeWithChineseNames) {
    Write("组件.exe", "12345");
    EXPECT_TRUE(FileExists(PathOf("组件.exe")));
    EXPECT_FALSE(DirectoryExists(PathOf("组件.exe")));
    EXPECT_EQ(FileSizeOf(PathOf("组件.exe")), 5);
    EXPECT_FALSE(FileExists(PathOf("缺少.exe")));
    EXPECT_EQ(FileSizeOf(PathOf("缺少.exe")), -1);
    EXPECT_TRUE(DirectoryExists(U8(Root)));
    EXPECT_FALSE(FileExists(U8(Root)));
    EXPECT_EQ(FileSizeOf(U8(Root)), -1);
}

// All three missing levels are created. A trailing delimiter and a folder that already exists are
// both accepted, but a file standing where a folder must go makes the call fail.
TEST_F(FilesTest, ForceDirectoriesCreatesEveryMissingLevel) {
    const std::string Deep = PathOf("下载") + PathDelimiter() + "a" + PathDelimiter() + "b";
    EXPECT_TRUE(ForceDirectories(Deep));
    EXPECT_TRUE(DirectoryExists(Deep));
    EXPECT_TRUE(ForceDirectories(IncludeTrailingPathDelimiter(Deep))); // exists: fine
    Write("文件", "x");
    EXPECT_FALSE(
        ForceDirectories(PathOf("文件") + PathDelimiter() + "sub")); // a file is in the way
}

// RenameFile fails when the target exists and leaves both files as they were, while
// RenameFileReplacing overwrites the target. Renaming a missing source fails.
TEST_F(FilesTest, RenameRefusesAnExistingTargetReplacingDoesNot) {
    Write("新.tmp", "new");
    Write("旧.exe", "old");
    EXPECT_FALSE(RenameFile(PathOf("新.tmp"), PathOf("旧.exe")));
    EXPECT_EQ(Read("旧.exe"), "old");
    EXPECT_TRUE(FileExists(PathOf("新.tmp")));
    EXPECT_TRUE(RenameFileReplacing(PathOf("新.tmp"), PathOf("旧.exe")));
    EXPECT_EQ(Read("旧.exe"), "new");
    EXPECT_FALSE(FileExists(PathOf("新.tmp")));
    EXPECT_TRUE(RenameFile(PathOf("旧.exe"), PathOf("另.exe")));
    EXPECT_EQ(Read("另.exe"), "new");
    EXPECT_FALSE(RenameFile(PathOf("缺少"), PathOf("别处")));
}

TEST_F(FilesTest, RemoveFile) {
    Write("删除.txt", "x");
    EXPECT_TRUE(RemoveFile(PathOf("删除.txt")));
    EXPECT_FALSE(FileExists(PathOf("删除.txt")));
    // A second removal fails, because the file is already gone.
    EXPECT_FALSE(RemoveFile(PathOf("删除.txt")));
}

// ExpandFileName resolves a name against the current directory and folds "..". ExtractFilePath
// keeps the trailing delimiter and gives an empty string when there is no delimiter.
TEST_F(FilesTest, ExpandFileNameAndPathPieces) {
    const std::string Here = GetCurrentDir();
    ASSERT_FALSE(Here.empty());
    EXPECT_EQ(ExpandFileName("安装.exe"), IncludeTrailingPathDelimiter(Here) + "安装.exe");
    const std::string Full = PathOf("a") + PathDelimiter() + ".." + PathDelimiter() + "b.txt";
    EXPECT_EQ(ExpandFileName(Full), PathOf("b.txt"));
    const std::string P = std::string("dir") + PathDelimiter() + "名称.msi";
    EXPECT_EQ(ExtractFileName(P), "名称.msi");
    EXPECT_EQ(ExtractFilePath(P), std::string("dir") + PathDelimiter());
    EXPECT_EQ(ExtractFilePath("plain"), "");
    EXPECT_EQ(IncludeTrailingPathDelimiter("x"), std::string("x") + PathDelimiter());
}

} // namespace
