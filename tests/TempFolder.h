#pragma once
// A fresh folder for each test, named after the test, removed afterwards; the test runs in it. Its
// name holds Chinese characters and a blank, as the folders of the program's users do.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "ScratchFolder.h"
#include "U8Path.h"

class TTempFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string Name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::replace(Name.begin(), Name.end(), '/', '-'); // parameterized names hold a '/'
        Folder = std::make_unique<TScratchFolder>("setup-测试 目录-" + Name);
        Root = Folder->Path();
    }
    void TearDown() override { Folder.reset(); }

    std::filesystem::path NativeOf(const std::string& Name) const {
        return Root / std::filesystem::u8path(Name);
    }
    std::string PathOf(const std::string& Name) const { return U8(NativeOf(Name)); }
    void Write(const std::string& Name, const std::string& Data) const {
        Folder->Write(Name, Data);
    }
    std::string Read(const std::string& Name) const {
        std::ifstream In(NativeOf(Name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(In), {});
    }

    std::unique_ptr<TScratchFolder> Folder;
    std::filesystem::path Root;
};
