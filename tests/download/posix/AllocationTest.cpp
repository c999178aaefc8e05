#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "download/FastFileStream.h"

namespace {

// A sparse file would take its blocks only when a view is written, and a full disk would
// then kill the program with SIGBUS instead of failing here.
TEST(CreateSizedFilePosixTest, TheDiskBlocksAreTakenAtCreation) {
    char Dir[] = "/tmp/setup-分配-XXXXXX";
    ASSERT_NE(mkdtemp(Dir), nullptr);
    const std::string Path = std::string(Dir) + "/文件.~qmvt";
    const std::int64_t Size = 8 << 20;
    ASSERT_TRUE(CreateSizedFile(Path, Size));
    struct stat St;
    ASSERT_EQ(stat(Path.c_str(), &St), 0);
    EXPECT_EQ(St.st_size, Size);
    EXPECT_GE(static_cast<std::int64_t>(St.st_blocks) * 512, Size);
    unlink(Path.c_str());
    rmdir(Dir);
}

} // namespace
