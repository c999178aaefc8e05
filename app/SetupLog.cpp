/*
 * Writes log lines stamped with the seconds since the log's clock started, and builds the texts
 * that go into them: row titles, encoding names and the header.
 */
#include "app/SetupLog.h"

#include "platform/SystemInfo.h"
#include "platform/Text.h"

std::int64_t TLogClock::ElapsedMs() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 FStart)
        .count();
}

std::string TLogClock::ElapsedText() const {
    return SecondsText(ElapsedMs());
}

std::string SecondsText(std::int64_t Ms) {
    // Integer digits, as elsewhere in the program: no floating-point formatter.
    const std::string Fraction = IntToStr(1000 + Ms % 1000).substr(1);
    return IntToStr(Ms / 1000) + "." + Fraction + " s";
}

bool TSetupLog::Open(const std::string& FileName) {
    return FFile.Create(FileName);
}

void TSetupLog::Write(std::initializer_list<std::string_view> Pieces) {
    std::string Line = "[";
    Line += SecondsText(FClock.ElapsedMs());
    Line += "] ";
    for (std::string_view Piece : Pieces)
        Line += Piece;
    Line += '\n';
    FFile.Write(Line.data(), Line.size());
}

std::string RowLogTitle(int Node, const std::string& Name, const std::string& Source) {
    std::string Text = "row ";
    Text += IntToStr(Node + 1);
    Text += " \"";
    Text += Name;
    Text += "\" = ";
    Text += AddressForLog(Source);
    return Text;
}

std::string AddressForLog(std::string Url) {
    // Without "://" find returns npos, and npos + 3 wraps to 2, so the check below leaves the path
    // alone.
    const std::size_t Host = Url.find("://") + 3; // 2 for a local path, which is kept
    const std::size_t At = Url.rfind('@', Url.find_first_of("/?#", Host) - 1);
    if (Host > 2 && At != std::string::npos && At >= Host) Url.erase(Host, At + 1 - Host);
    return Url;
}

std::string IniEncodingName(TIniEncoding Encoding) {
    // In the order of TIniEncoding.
    static const char* const Names[] = {
        "UTF-16 LE with byte-order mark", "UTF-16 BE with byte-order mark",
        "UTF-8 with byte-order mark", "UTF-8", "the system's ANSI code page"};
    // The enum value indexes the array directly.
    return Names[static_cast<int>(Encoding)];
}

void WriteLogHeader(TSetupLog& Log, const std::string& OSName) {
    Log.Write({"Setup " SETUP_VERSION});
    Log.Write({"system: ", OSName, " (", SystemVersionText(), ")"});
}
