#include <gtest/gtest.h>

#include "platform/SystemInfo.h"

namespace {

TEST(SystemInfoPosix, OSNameIsLinux) {
    EXPECT_EQ(OSName(), "Linux");
}

// ctest sets LANGUAGE=zh_CN:en_US for this program.
TEST(SystemInfoPosix, UILanguagesFromTheEnvironment) {
    EXPECT_EQ(UILanguages(), (std::vector<std::string>{"ZH-CN", "ZH", "EN-US", "EN"}));
}

} // namespace
