/*
 * Reads a row's Setup.ini value in two stages. ParseRowValue separates a leading double-quoted
 * source from the switches written after it. SplitRowSources then cuts that source into mirror
 * addresses at bars that stand alone. ReadRowValue runs the first stage on the ini file's raw
 * text, and IsRemoteSource decides, piece by piece, whether a split source is treated as addresses
 * at all.
 */
#include "app/RowValue.h"

#include "platform/IniFile.h"
#include "platform/Text.h"

namespace {

bool IsBlank(char C) {
    return C == ' ' || C == '\t';
}

std::string_view BlanksTrimmed(std::string_view Text) {
    while (!Text.empty() && IsBlank(Text.front()))
        Text.remove_prefix(1);
    while (!Text.empty() && IsBlank(Text.back()))
        Text.remove_suffix(1);
    return Text;
}

// A bar with a blank, or the end of the text, on either side.
bool IsSeparatorAt(std::string_view Text, std::size_t I) {
    // In "a | b" the bar at index 2 qualifies, but in "a|b" it does not, so such a piece stays
    // whole.
    return Text[I] == '|' && (I == 0 || IsBlank(Text[I - 1])) &&
           (I + 1 == Text.size() || IsBlank(Text[I + 1]));
}

} // namespace

std::vector<std::string_view> SourcePieces(std::string_view Source) {
    std::vector<std::string_view> Pieces;
    std::size_t Start = 0;
    for (std::size_t I = 0; I < Source.size(); ++I)
        if (IsSeparatorAt(Source, I)) {
            Pieces.push_back(BlanksTrimmed(Source.substr(Start, I - Start)));
            Start = I + 1;
        }
    // Start stays 0 only when no separator was found, and then the source comes back whole with
    // its blanks.
    Pieces.push_back(Start == 0 ? Source : BlanksTrimmed(Source.substr(Start)));
    return Pieces;
}

TRowSources SplitRowSources(const std::string& Source) {
    TRowSources Sources;
    const std::vector<std::string_view> Pieces = SourcePieces(Source);
    bool AnyRemote = false, AnyLocal = false, AnyEmpty = false;
    for (std::string_view Piece : Pieces) {
        const std::string Address(Piece);
        if (Address.empty())
            AnyEmpty = true;
        else if (IsRemoteSource(Address))
            AnyRemote = true;
        else
            AnyLocal = true;
    }
    // Without an address among them the bars belong to a local path (a Linux name may hold
    // one).
    if (!AnyRemote) {
        // The whole source is kept untrimmed, so "a | b" without an http address stays one path.
        Sources.Addresses.push_back(Source);
        return Sources;
    }
    Sources.Remote = true;
    for (std::string_view Piece : Pieces)
        Sources.Addresses.emplace_back(Piece);
    if (AnyEmpty)
        Sources.Fault = "an empty address between the bars of \"" + Source + "\"";
    else if (AnyLocal)
        Sources.Fault = "local files and addresses mixed in \"" + Source +
                        "\": a row is either one local file or addresses of one file";
    return Sources;
}

TRowValue ParseRowValue(std::string_view Raw) {
    TRowValue Value;
    // Close is npos unless Raw opens with a double quote that is closed again further on.
    const std::size_t Close = Raw.empty() || Raw[0] != '"' ? Raw.npos : Raw.find('"', 1);
    const std::string_view After = Close == Raw.npos ? "" : BlanksTrimmed(Raw.substr(Close + 1));
    if (!After.empty()) {
        Value.Source = Raw.substr(1, Close - 1);
        Value.Switches = After;
        // After is not empty, so a character always follows the closing quote.
        Value.SwitchesTouchQuote = !IsBlank(Raw[Close + 1]);
        return Value;
    }
    const bool Paired =
        Raw.size() >= 2 && (Raw[0] == '"' || Raw[0] == '\'') && Raw.back() == Raw[0];
    Value.Source = Paired ? Raw.substr(1, Raw.size() - 2) : Raw;
    return Value;
}

TRowValue ReadRowValue(const TIniFile& Ini, const std::string& Section, const std::string& Key) {
    TRowValue Value = ParseRowValue(Ini.ReadRawString(Section, Key, ""));
    // Without switches the source is read exactly as it always was.
    if (Value.Switches.empty()) Value.Source = Ini.ReadString(Section, Key, "");
    return Value;
}

bool IsRemoteSource(const std::string& Source) {
    return StartsWithText(Source, "http://") || StartsWithText(Source, "https://");
}
