/*
 * Maps reported Windows version numbers to a product name, lists every name that mapping can
 * produce, and turns language lists and locale names into the language names used elsewhere.
 */
#include "platform/SystemInfo.h"

#include "platform/Text.h"

namespace {

constexpr unsigned VerNtWorkstation = 1;
constexpr unsigned ProcessorArchitectureAmd64 = 9;

} // namespace

std::string OSNameOf(unsigned Major, unsigned Minor, unsigned ProductType, unsigned NativeArch,
                     int ServerR2) {
    // Any product type other than VerNtWorkstation is taken as a server here.
    const bool Workstation = ProductType == VerNtWorkstation;
    if (Major == 5 && Minor == 0) return "Windows 2000";
    if (Major == 5 && Minor == 1) return "Windows XP";
    if (Major == 5 && Minor == 2) {
        // The 64-bit edition of XP was built on the server code base.
        if (Workstation && NativeArch == ProcessorArchitectureAmd64) return "Windows XP";
        return ServerR2 == 0 ? "Windows Server 2003" : "Windows Server 2003 R2";
    }
    if (Major == 6 && Minor == 0) return Workstation ? "Windows Vista" : "Windows Server 2008";
    if (Major == 6 && Minor == 1) return Workstation ? "Windows 7" : "Windows Server 2008 R2";
    // Any other version, 10.0 among them, falls back to the plain "Windows".
    return "Windows";
}

const char* const LinuxOSName = "Linux";

std::vector<std::string> KnownOSNames() {
    struct TVersion {
        unsigned Major, Minor, ProductType, NativeArch;
        int ServerR2;
    };
    // One system of each row of the table, asked of the table itself.
    const TVersion Versions[] = {
        {5, 0, VerNtWorkstation, 0, 0},
        {5, 1, VerNtWorkstation, 0, 0},
        {5, 2, 3, 0, 0},
        {5, 2, 3, 0, 1},
        {6, 0, VerNtWorkstation, 0, 0},
        {6, 0, 3, 0, 0},
        {6, 1, VerNtWorkstation, 0, 0},
        {6, 1, 3, 0, 0},
        {10, 0, VerNtWorkstation, 0, 0},
    };
    // The 10.0 row yields the fallback "Windows", so the list holds each of the nine Windows names
    // once, followed by Linux.
    std::vector<std::string> Names;
    for (const TVersion& V : Versions)
        Names.push_back(OSNameOf(V.Major, V.Minor, V.ProductType, V.NativeArch, V.ServerR2));
    Names.push_back(LinuxOSName);
    return Names;
}

std::vector<std::string> SplitLanguageList(const std::string& CommaText) {
    std::vector<std::string> Names;
    std::size_t Pos = 0;
    // The <= lets the piece after a trailing comma, and an empty input, pass once; the empty names
    // they give are dropped.
    while (Pos <= CommaText.size()) {
        std::size_t End = CommaText.find(',', Pos);
        if (End == std::string::npos) End = CommaText.size();
        const std::string Name = AsciiUpper(TrimBlanks(CommaText.substr(Pos, End - Pos)));
        // Example: " zh-cn, ZH ,zh-CN" gives ZH-CN and ZH; the third piece repeats the first once
        // upper-cased.
        bool Seen = Name.empty();
        for (const std::string& N : Names)
            Seen = Seen || N == Name;
        if (!Seen) Names.push_back(Name);
        Pos = End + 1;
    }
    return Names;
}

std::string LanguageOfLocaleName(const std::string& Locale) {
    // When there is no '.' or '@', find_first_of gives npos and substr keeps the whole name; the
    // language part is not upper-cased here.
    std::string Name = Locale.substr(0, Locale.find_first_of(".@"));
    if (Name == "C" || Name == "POSIX") return std::string();
    for (char& C : Name)
        if (C == '_') C = '-';
    return Name;
}
