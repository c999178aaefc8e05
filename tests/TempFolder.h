#pragma once
// A fresh folder for each test, named after the test, removed afterwards. Its name holds
// Chinese characters and a blank, as the folders of the program's users do.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

inline std::string U8(const std::filesystem::path& P) {
    const auto S = P.u8string();
    return std::string(S.begin(), S.end());
}

class TTempFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string Name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::replace(Name.begin(), Name.end(), '/', '-'); // parameterized names hold a '/'
        Root = std::filesystem::temp_directory_path() /
               std::filesystem::u8path("setup-测试 目录-" + Name);
        std::filesystem::remove_all(Root);
        std::filesystem::create_directories(Root);
    }
    void TearDown() override { std::filesystem::remove_all(Root); }

    std::filesystem::path NativeOf(const std::string& Name) const {
        return Root / std::filesystem::u8path(Name);
    }
    std::string PathOf(const std::string& Name) const { return U8(NativeOf(Name)); }
    void Write(const std::string& Name, const std::string& Data) const {
        std::ofstream(NativeOf(Name), std::ios::binary) << Data;
    }
    std::string Read(const std::string& Name) const {
        std::ifstream In(NativeOf(Name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(In), {});
    }

    std::filesystem::path Root;
};
