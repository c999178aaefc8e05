#pragma once
// UTF-8 paths of the program and the library's paths, both ways: the program speaks UTF-8,
// std::filesystem the system's own encoding.

#include <filesystem>
#include <string>

inline std::filesystem::path U8Path(const std::string& Utf8) {
    return std::filesystem::u8path(Utf8);
}

inline std::string U8(const std::filesystem::path& P) {
    const auto S = P.u8string();
    return std::string(S.begin(), S.end());
}
