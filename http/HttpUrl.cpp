#include "http/HttpUrl.h"

#include <cctype>

#include <cstring>
#include <vector>

#include "platform/Text.h"

namespace {

bool IsAlpha(char C) {
    return (C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z');
}
// strchr alone would find the terminator of Set for a NUL byte.
bool InSet(char C, const char* Set) {
    return C != '\0' && std::strchr(Set, C);
}

// The position of "://" when the text before it is a scheme (letters, digits, "+-.",
// beginning with a letter); npos otherwise.
std::size_t SchemeEnd(const std::string& Url) {
    const std::size_t Pos = Url.find("://");
    if (Pos == std::string::npos || Pos == 0 || !IsAlpha(Url[0])) return std::string::npos;
    for (std::size_t I = 1; I < Pos; ++I)
        if (!IsAlpha(Url[I]) && !IsDigit(Url[I]) && !InSet(Url[I], "+-.")) return std::string::npos;
    return Pos;
}

// A host name or IPv4 address, or an IPv6 literal in brackets. Anything else (blanks,
// control characters, "%", "/", "\") is refused so that it cannot reach a header.
bool ValidHost(const std::string& Host) {
    if (Host.empty()) return false;
    if (Host.front() == '[') {
        if (Host.size() < 3 || Host.back() != ']') return false;
        for (std::size_t I = 1; I + 1 < Host.size(); ++I) {
            const char C = Host[I];
            if (!IsHexDigit(C) && C != ':' && C != '.') return false;
        }
        return true;
    }
    for (char C : Host)
        if (!IsAlpha(C) && !IsDigit(C) && C != '-' && C != '.' && C != '_') return false;
    return true;
}

bool ParsePort(const std::string& Text, std::uint16_t& Port) {
    std::int64_t Value = 0;
    if (!ParseInt(Text, Value) || Value < 1 || Value > 65535) return false;
    Port = static_cast<std::uint16_t>(Value);
    return true;
}

std::uint16_t DefaultPort(const std::string& Scheme) {
    return Scheme == "https" ? 443 : 80;
}

// Splits "host:port" (the host may be an IPv6 literal).
bool SplitHostPort(const std::string& Authority, THttpUrl& Out) {
    const std::size_t Close = Authority.rfind(']');
    const std::size_t Colon = Authority.rfind(':');
    if (Colon != std::string::npos && (Close == std::string::npos || Colon > Close)) {
        Out.Host = Authority.substr(0, Colon);
        if (!ParsePort(Authority.substr(Colon + 1), Out.Port)) return false;
    } else {
        Out.Host = Authority;
        Out.Port = DefaultPort(Out.Scheme);
    }
    return ValidHost(Out.Host);
}

// Where the authority ends: at the first "/", "?" or "#" after the scheme.
std::size_t AuthorityEnd(const std::string& Url, std::size_t Start) {
    const std::size_t End = Url.find_first_of("/?#", Start);
    return End == std::string::npos ? Url.size() : End;
}

// Removes "." and ".." segments from an absolute path (without query).
std::string RemoveDotSegments(const std::string& Path) {
    std::vector<std::string> Segments;
    std::size_t Pos = 1;
    while (Pos <= Path.size()) {
        std::size_t Next = Path.find('/', Pos);
        if (Next == std::string::npos) Next = Path.size();
        const std::string Segment = Path.substr(Pos, Next - Pos);
        const bool Last = Next == Path.size();
        if (Segment == "..") {
            if (!Segments.empty()) Segments.pop_back();
            if (Last) Segments.emplace_back();
        } else if (Segment == ".") {
            if (Last) Segments.emplace_back();
        } else {
            Segments.push_back(Segment);
        }
        Pos = Next + 1;
    }
    std::string Out;
    for (const std::string& Segment : Segments)
        Out += "/" + Segment;
    return Out.empty() ? "/" : Out;
}

// Base split at the end of its authority: "http://host:port" and the rest.
void SplitBase(const std::string& Base, std::string& Origin, std::string& Rest) {
    const std::size_t Scheme = SchemeEnd(Base);
    const std::size_t End =
        Scheme == std::string::npos ? Base.size() : AuthorityEnd(Base, Scheme + 3);
    Origin = Base.substr(0, End);
    Rest = Base.substr(End);
    const std::size_t Hash = Rest.find('#');
    if (Hash != std::string::npos) Rest.erase(Hash);
}

// Cuts Text to at most Max code points, never inside a UTF-8 sequence.
std::string CutToCharacters(const std::string& Text, std::size_t Max) {
    std::size_t Count = 0;
    for (std::size_t I = 0; I < Text.size(); ++I) {
        if ((static_cast<unsigned char>(Text[I]) & 0xC0) == 0x80) continue;
        if (Count == Max) return Text.substr(0, I);
        ++Count;
    }
    return Text;
}

} // namespace

bool ParseHttpUrl(const std::string& Url, THttpUrl& Out) {
    const std::size_t Scheme = SchemeEnd(Url);
    if (Scheme == std::string::npos) return false;
    Out.Scheme = AsciiLower(Url.substr(0, Scheme));
    const std::size_t Start = Scheme + 3;
    const std::size_t End = AuthorityEnd(Url, Start);
    std::string Authority = Url.substr(Start, End - Start);
    const std::size_t At = Authority.rfind('@');
    if (At != std::string::npos) Authority.erase(0, At + 1);
    if (!SplitHostPort(Authority, Out)) return false;
    std::string Path = Url.substr(End);
    const std::size_t Hash = Path.find('#');
    if (Hash != std::string::npos) Path.erase(Hash);
    if (Path.empty() || Path[0] != '/') Path.insert(0, "/");
    Out.Path = Path;
    return true;
}

std::string LookupHost(const THttpUrl& Url) {
    if (Url.Host.size() >= 2 && Url.Host.front() == '[')
        return Url.Host.substr(1, Url.Host.size() - 2);
    return Url.Host;
}

bool IsAddressLiteral(const THttpUrl& Url) {
    if (!Url.Host.empty() && Url.Host.front() == '[') return true;
    for (char C : Url.Host)
        if (!IsDigit(C) && C != '.') return false;
    return !Url.Host.empty();
}

std::string HostHeader(const THttpUrl& Url) {
    return Url.Port == DefaultPort(Url.Scheme) ? Url.Host : Url.Host + ":" + IntToStr(Url.Port);
}

std::string ResolveUrl(const std::string& Base, const std::string& Target) {
    const std::string Trimmed = TrimBlanks(Target);
    if (SchemeEnd(Trimmed) != std::string::npos) return Trimmed;
    std::string Origin, Rest;
    SplitBase(Base, Origin, Rest);
    if (Trimmed.compare(0, 2, "//") == 0) return Origin.substr(0, SchemeEnd(Origin) + 1) + Trimmed;
    if (Trimmed.empty()) return Origin + Rest;
    std::string Path = Rest.substr(0, Rest.find('?'));
    if (Path.empty()) Path = "/";
    if (Trimmed[0] == '?') return Origin + Path + Trimmed;
    if (Trimmed[0] == '#') return Origin + Rest + Trimmed;
    // The query and fragment of the target are kept apart from dot-segment removal.
    const std::size_t QueryPos = Trimmed.find_first_of("?#");
    const std::string TargetPath = Trimmed.substr(0, QueryPos);
    const std::string Tail = QueryPos == std::string::npos ? "" : Trimmed.substr(QueryPos);
    const std::string Merged =
        TargetPath[0] == '/' ? TargetPath : Path.substr(0, Path.rfind('/') + 1) + TargetPath;
    return Origin + RemoveDotSegments(Merged) + Tail;
}

std::string EncodeRequestPath(const std::string& Path) {
    static const char Hex[] = "0123456789ABCDEF";
    std::string Out;
    Out.reserve(Path.size());
    for (char C : Path) {
        const auto B = static_cast<unsigned char>(C);
        if (B <= 0x20 || B >= 0x7F) {
            Out += '%';
            Out += Hex[B >> 4];
            Out += Hex[B & 15];
        } else {
            Out += C;
        }
    }
    return Out;
}

// Windows opens a device, not a file, for these names, whatever extension follows.
bool IsDeviceName(const std::string& Name) {
    std::string Stem = Name.substr(0, Name.find('.'));
    for (char& C : Stem)
        C = static_cast<char>(std::toupper(static_cast<unsigned char>(C)));
    if (Stem == "CON" || Stem == "PRN" || Stem == "AUX" || Stem == "NUL" || Stem == "CONIN$" ||
        Stem == "CONOUT$")
        return true;
    return Stem.size() == 4 && (Stem.compare(0, 3, "COM") == 0 || Stem.compare(0, 3, "LPT") == 0) &&
           Stem[3] >= '1' && Stem[3] <= '9';
}

namespace {

// A name from a server made a plain file name of the folder; empty when nothing is left.
std::string SafeDocName(const std::string& Segment) {
    std::string Name = CutToCharacters(Segment, 255);
    for (char& C : Name)
        if (static_cast<unsigned char>(C) < 0x20 || C == 0x7F || InSet(C, "\\:*\"<>|")) C = '_';
    // Windows drops trailing dots and blanks, which would turn ".." into the parent folder.
    while (!Name.empty() && (Name.back() == '.' || Name.back() == ' '))
        Name.pop_back();
    if (!Name.empty() && IsDeviceName(Name)) Name = "_" + Name;
    return Name;
}

int HexDigit(char C) {
    if (C >= '0' && C <= '9') return C - '0';
    if (C >= 'a' && C <= 'f') return C - 'a' + 10;
    if (C >= 'A' && C <= 'F') return C - 'A' + 10;
    return -1;
}

// An extended parameter value: charset'language'percent-encoded bytes. Empty for another
// charset or a broken escape.
std::string DecodeExtValue(const std::string& Value) {
    const std::size_t Quote1 = Value.find('\'');
    const std::size_t Quote2 = Quote1 == std::string::npos ? Quote1 : Value.find('\'', Quote1 + 1);
    if (Quote2 == std::string::npos) return std::string();
    std::string Charset = Value.substr(0, Quote1);
    for (char& C : Charset)
        C = static_cast<char>(std::tolower(static_cast<unsigned char>(C)));
    const bool Latin1 = Charset == "iso-8859-1";
    if (!Latin1 && Charset != "utf-8") return std::string();
    std::string Bytes;
    for (std::size_t I = Quote2 + 1; I < Value.size(); ++I) {
        unsigned Byte = static_cast<unsigned char>(Value[I]);
        if (Value[I] == '%') {
            if (I + 2 >= Value.size()) return std::string();
            const int High = HexDigit(Value[I + 1]), Low = HexDigit(Value[I + 2]);
            if (High < 0 || Low < 0) return std::string();
            Byte = static_cast<unsigned>(High * 16 + Low);
            I += 2;
        }
        if (Latin1 && Byte >= 0x80) { // one Latin-1 byte is two bytes of UTF-8
            Bytes += static_cast<char>(0xC0 | (Byte >> 6));
            Bytes += static_cast<char>(0x80 | (Byte & 0x3F));
        } else {
            Bytes += static_cast<char>(Byte);
        }
    }
    return Bytes;
}

// The last segment of a name that may hold a folder of either system's form.
std::string LastSegment(const std::string& Name) {
    const std::size_t Slash = Name.find_last_of("/\\");
    return Slash == std::string::npos ? Name : Name.substr(Slash + 1);
}

} // namespace

std::string DocNameOfUrl(const std::string& Url) {
    const char* const Default = "document.htm";
    const std::size_t Scheme = SchemeEnd(Url);
    const std::size_t Start = Scheme == std::string::npos ? 0 : Scheme + 3;
    const std::size_t PathStart = Url.find_first_of("/?#", Start);
    std::string Path = PathStart == std::string::npos ? "" : Url.substr(PathStart);
    Path = Path.substr(0, Path.find_first_of("?#")); // a fragment never reaches the server
    if (Path.empty() || Path.back() == '/') return Default;
    const std::string Name = SafeDocName(Path.substr(Path.rfind('/') + 1));
    return Name.empty() ? Default : Name;
}

// Parameters follow the disposition type, each "; name=value", the value a token or a
// quoted string whose backslash escapes the next character.
std::string DocNameOfDisposition(const std::string& Value) {
    std::string Plain, Extended;
    std::size_t I = Value.find(';');
    while (I < Value.size()) {
        ++I;
        while (I < Value.size() && (Value[I] == ' ' || Value[I] == '\t'))
            ++I;
        const std::size_t NameEnd = Value.find_first_of("=;", I);
        std::string Name = Value.substr(I, NameEnd == std::string::npos ? NameEnd : NameEnd - I);
        while (!Name.empty() && (Name.back() == ' ' || Name.back() == '\t'))
            Name.pop_back();
        for (char& C : Name)
            C = static_cast<char>(std::tolower(static_cast<unsigned char>(C)));
        if (NameEnd == std::string::npos) break;
        I = NameEnd;
        if (Value[I] == ';') continue;
        ++I;
        while (I < Value.size() && (Value[I] == ' ' || Value[I] == '\t'))
            ++I;
        std::string Text;
        if (I < Value.size() && Value[I] == '"') {
            for (++I; I < Value.size() && Value[I] != '"'; ++I) {
                if (Value[I] == '\\' && I + 1 < Value.size()) ++I;
                Text += Value[I];
            }
            I = Value.find(';', I);
        } else {
            const std::size_t End = Value.find(';', I);
            Text = Value.substr(I, End == std::string::npos ? End : End - I);
            while (!Text.empty() && (Text.back() == ' ' || Text.back() == '\t'))
                Text.pop_back();
            I = End;
        }
        if (Name == "filename*" && Extended.empty()) Extended = DecodeExtValue(Text);
        if (Name == "filename" && Plain.empty()) Plain = Text;
    }
    const std::string FromExtended = SafeDocName(LastSegment(Extended));
    return FromExtended.empty() ? SafeDocName(LastSegment(Plain)) : FromExtended;
}
