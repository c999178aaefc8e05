// Reads a Setup.ini whose one section has many keys the way the window does: the file, the
// section's keys, then the value of each key. Prints the file's size and the time taken;
// bench/ini.sh adds the memory.
//
//   ini_load KEYS FILE     (KEYS 0 writes a file of one empty section)

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/IniFile.h"

namespace {

double SecondsSince(std::chrono::steady_clock::time_point Start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
}

// Keys like the rows of a download site's list, Chinese names included, about 20 bytes a line.
void WriteIni(const std::string& Path, long Keys) {
    std::ofstream Out(Path, std::ios::binary);
    Out << "[Config]\nTitle=bench\n[Linux]\n";
    for (long I = 0; I < Keys; ++I)
        Out << "组件" << I << "=setup" << I << ".exe\n";
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: ini_load KEYS FILE\n", stderr);
        return 2;
    }
    const long Keys = std::strtol(argv[1], nullptr, 10);
    const std::string Path = argv[2];
    WriteIni(Path, Keys);

    const auto Start = std::chrono::steady_clock::now();
    const TIniFile Ini(Path);
    const double Loaded = SecondsSince(Start);
    std::size_t Found = 0;
    for (const std::string& Key : Ini.ReadSection("Linux"))
        Found += !Ini.ReadString("Linux", Key, "").empty();
    const double Total = SecondsSince(Start);

    std::ifstream In(Path, std::ios::binary | std::ios::ate);
    std::printf("%ld keys, %lld bytes: load %.3f s, load and read every key %.3f s\n", Keys,
                static_cast<long long>(In.tellg()), Loaded, Total);
    return Found == static_cast<std::size_t>(Keys) ? 0 : 1;
}
