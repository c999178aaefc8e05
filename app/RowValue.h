#pragma once
// A row's value in Setup.ini: its source, and the switches its installer is started with.
// A value is its source alone, one pair of quotes around it dropped; a value that begins
// with a double-quoted source and has text after the closing quote is the source and then
// its switches:
//     微软常用运行库合集="runtimes\VC_redist.x86.exe" /install /quiet /norestart
// A double quote stands in no Windows file name and no address, so no value that names a
// source today reads otherwise. A quote left open, or a quoted value with nothing after it,
// reads as a source alone.

#include <string>
#include <string_view>
#include <vector>

class TIniFile;

struct TRowValue {
    std::string Source;
    std::string Switches; // as written, blanks around them dropped; empty for none
    // The closing quote is followed by the switches without a blank ("setup.exe"/S): read
    // as switches all the same, but most likely a slip.
    bool SwitchesTouchQuote = false;
};

// Raw: the value as written, quotes kept, blanks around it dropped. For a value without
// switches the source is Raw with one pair of matching quotes (" or ') removed.
TRowValue ParseRowValue(std::string_view Raw);

// Whether a row's source is downloaded: an "http://" or "https://" address, in any letter
// case. Anything else is a local file.
bool IsRemoteSource(const std::string& Source);

// The addresses of a source. A remote source may list several addresses of the same file
// (mirrors), each set apart by a bar standing alone between blanks:
//     DirectX=https://dl1.example.com/dx.exe | http://mirror.example.org/pub/dx.exe
// A bar stands in no Windows file name, so a local source is never split; and an address
// carries a bar only escaped, so no address that works alone changes meaning.
struct TRowSources {
    // The addresses as written (a pin kept), blanks around each dropped; a local source is
    // its one path.
    std::vector<std::string> Addresses;
    bool Remote = false;
    // Why the source cannot be used (an empty address, local files among addresses); empty
    // when it can. The row then fails, without a request.
    std::string Fault;
};
TRowSources SplitRowSources(const std::string& Source);
// The pieces between the bars as views into Source, blanks around each dropped; Source
// itself when it has no bar standing alone.
std::vector<std::string_view> SourcePieces(std::string_view Source);

// The row Key of Section as the installer reads it.
TRowValue ReadRowValue(const TIniFile& Ini, const std::string& Section, const std::string& Key);
