#pragma once
// A fresh folder under the system's temporary folder that a test works in: it becomes the
// current directory and is removed, with the old current directory restored, at the end.

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/Text.h"

class TScratchFolder {
public:
    explicit TScratchFolder(const std::string& Name) {
        static std::atomic<int> Count{0};
        FOld = std::filesystem::current_path();
        FPath = std::filesystem::temp_directory_path() /
                std::filesystem::u8path(Name + "-" + std::to_string(++Count));
        std::filesystem::remove_all(FPath);
        std::filesystem::create_directories(FPath);
        std::filesystem::current_path(FPath);
    }
    ~TScratchFolder() {
        std::error_code Ignored;
        std::filesystem::current_path(FOld, Ignored);
        std::filesystem::remove_all(FPath, Ignored);
    }
    TScratchFolder(const TScratchFolder&) = delete;
    TScratchFolder& operator=(const TScratchFolder&) = delete;

    const std::filesystem::path& Path() const { return FPath; }

    // Writes Bytes to a file at Relative (UTF-8, "/"-separated), creating its folders.
    void Write(const std::string& Relative, const std::string& Bytes) const {
        const std::filesystem::path File = FPath / std::filesystem::u8path(Relative);
        std::filesystem::create_directories(File.parent_path());
        std::ofstream(File, std::ios::binary) << Bytes;
    }

private:
    std::filesystem::path FOld;
    std::filesystem::path FPath;
};
