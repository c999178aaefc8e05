#pragma once
// The file that the nginx fixtures serve as file.bin: 300,000 bytes of a repeated line, so
// that a byte out of place shows in a comparison.

#include <string>

inline std::string ServedFile() {
    std::string Out;
    while (Out.size() < 300000)
        Out += "0123456789abcdef\n";
    return Out.substr(0, 300000);
}
