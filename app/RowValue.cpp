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

} // namespace

TRowValue ParseRowValue(std::string_view Raw) {
    TRowValue Value;
    const std::size_t Close = Raw.empty() || Raw[0] != '"' ? Raw.npos : Raw.find('"', 1);
    const std::string_view After = Close == Raw.npos ? "" : BlanksTrimmed(Raw.substr(Close + 1));
    if (!After.empty()) {
        Value.Source = Raw.substr(1, Close - 1);
        Value.Switches = After;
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
