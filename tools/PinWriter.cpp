#include "tools/PinWriter.h"

#include <algorithm>

#include "app/RowValue.h"
#include "platform/IniLines.h"
#include "platform/Text.h"

namespace {

// How the file stores a character: the byte-order mark's length, bytes per unit, and the
// order of a unit's bytes.
struct TUnits {
    std::size_t Start = 0;
    std::size_t Size = 1;
    bool BigEndian = false;
};

TUnits UnitsOf(TIniEncoding Encoding) {
    switch (Encoding) {
    case TIniEncoding::Utf16LE:
        return {2, 2, false};
    case TIniEncoding::Utf16BE:
        return {2, 2, true};
    case TIniEncoding::Utf8Bom:
        return {3, 1, false};
    default:
        return {0, 1, false};
    }
}

unsigned UnitAt(const std::string& Bytes, std::size_t Pos, const TUnits& U) {
    const auto B = [&](std::size_t I) { return static_cast<unsigned char>(Bytes[I]); };
    if (U.Size == 1) return B(Pos);
    return U.BigEndian ? (B(Pos) << 8) | B(Pos + 1) : (B(Pos + 1) << 8) | B(Pos);
}

// Where each line ends in the bytes (before its line end), by the reader's rule: CR LF, CR
// and LF each end a line. No encoding the reader knows puts a CR or LF unit inside a
// character.
std::vector<std::size_t> LineEnds(const std::string& Bytes, const TUnits& U) {
    std::vector<std::size_t> Ends;
    std::size_t Pos = U.Start;
    const std::size_t Last = Bytes.size() - (Bytes.size() - U.Start) % U.Size;
    while (Pos < Last) {
        std::size_t End = Pos;
        while (End < Last && UnitAt(Bytes, End, U) != '\r' && UnitAt(Bytes, End, U) != '\n')
            End += U.Size;
        Ends.push_back(End);
        Pos = End + U.Size;
        if (End < Last && UnitAt(Bytes, End, U) == '\r' && Pos < Last &&
            UnitAt(Bytes, Pos, U) == '\n')
            Pos += U.Size;
    }
    return Ends;
}

std::string Encode(const std::string& Ascii, const TUnits& U) {
    std::string Out;
    for (char C : Ascii) {
        if (U.Size == 2 && U.BigEndian) Out += '\0';
        Out += C;
        if (U.Size == 2 && !U.BigEndian) Out += '\0';
    }
    return Out;
}

bool IsAscii(std::string_view Text) {
    return std::all_of(Text.begin(), Text.end(),
                       [](char C) { return static_cast<unsigned char>(C) < 0x80; });
}

// One planned change in the bytes.
struct TSplice {
    std::size_t Pos, Size;
    std::string Bytes;
    int Line;
    std::string NewValue; // as written, quotes kept
};

// Whether an address ends with a "#sha256=" fragment (of any digits).
bool HasPinFragment(std::string_view Address) {
    const std::size_t Hash = Address.find('#');
    return Hash != std::string_view::npos && SameTextAscii(Address.substr(Hash + 1, 7), "sha256=");
}

// Where a row's one pin goes: the address that has one, else the last. Null, with a
// Problem, when several have one (the row's pins are then set by hand).
const std::string_view* PinnedAddress(const std::vector<std::string_view>& Addresses,
                                      std::string& Problem) {
    const std::string_view* Target = nullptr;
    for (const std::string_view& Address : Addresses)
        if (HasPinFragment(Address)) {
            if (Target) {
                Problem = "more than one address carries a pin: keep one, and run --pin again";
                return nullptr;
            }
            Target = &Address;
        }
    return Target ? Target : &Addresses.back();
}

// The change for one edit, or a Problem on the edit. The pin's place and everything after it
// on the line must be ASCII (a closing quote, blanks, switches, further addresses), so that
// they take the line's last units.
bool PlanEdit(TPinEdit& Edit, const TIniTextLine& L, std::size_t LineEnd, const TUnits& U,
              TSplice& Splice) {
    if (L.Parsed.Kind != TIniLineKind::Entry) {
        Edit.Problem = "the line holds no value";
        return false;
    }
    // The source: the value, or what stands inside the quotes when switches follow them.
    const std::string_view Raw = L.Parsed.RawValue;
    std::string_view Value = L.Parsed.Value;
    const TRowValue Row = ParseRowValue(Raw);
    if (!Row.Switches.empty()) Value = Raw.substr(1, Row.Source.size());
    // A row with mirrors has one pin, on one of its addresses.
    const std::vector<std::string_view> Addresses = SourcePieces(Value);
    const std::string_view* Address = PinnedAddress(Addresses, Edit.Problem);
    if (!Address) return false;
    const std::size_t RawStart = static_cast<std::size_t>(Raw.data() - L.Text.data());
    const std::size_t AddressStart = static_cast<std::size_t>(Address->data() - L.Text.data());
    const std::size_t AddressEnd = AddressStart + Address->size();
    std::size_t From = AddressEnd;
    const std::size_t Hash = Address->find('#');
    if (Hash != std::string_view::npos) {
        if (!HasPinFragment(*Address)) {
            Edit.Problem = "the address has a fragment of its own, which a pin would replace";
            return false;
        }
        From = AddressStart + Hash;
    }
    const std::string_view Tail = L.Text.substr(From);
    if (!IsAscii(Tail)) {
        Edit.Problem = Row.Switches.empty() && Addresses.size() == 1
                           ? "the old pin holds characters that are not ASCII"
                           : "the old pin, or what follows it on the line, holds characters that "
                             "are not ASCII";
        return false;
    }
    const std::string Pin = "#sha256=" + Edit.Hex;
    Splice.Line = L.Number;
    Splice.NewValue = std::string(Raw.substr(0, From - RawStart)) + Pin +
                      std::string(Raw.substr(AddressEnd - RawStart));
    Splice.Pos = LineEnd - U.Size * Tail.size();
    Splice.Size = U.Size * (AddressEnd - From);
    Splice.Bytes = Encode(Pin, U);
    return true;
}

// Whether Out reads as the old file with only the planned values changed.
bool ReadsBack(const std::vector<TIniTextLine>& Old, const std::string& Out,
               const std::vector<TSplice>& Splices) {
    const std::string Text = DecodeIniText(Out);
    const std::vector<TIniTextLine> New = IniLinesOf(Text);
    if (New.size() != Old.size()) return false;
    for (std::size_t I = 0; I < New.size(); ++I) {
        const auto Splice = std::find_if(Splices.begin(), Splices.end(),
                                         [&](const TSplice& S) { return S.Line == New[I].Number; });
        if (Splice == Splices.end() ? New[I].Text != Old[I].Text
                                    : New[I].Parsed.RawValue != Splice->NewValue ||
                                          New[I].Parsed.Name != Old[I].Parsed.Name)
            return false;
    }
    return true;
}

} // namespace

std::string WritePins(const std::string& Bytes, std::vector<TPinEdit>& Edits) {
    const TIniEncoding Encoding = IniEncodingOf(Bytes);
    const TUnits U = UnitsOf(Encoding);
    const std::string Text = DecodeIniText(Bytes);
    const std::vector<TIniTextLine> Lines = IniLinesOf(Text);
    const std::vector<std::size_t> Ends = LineEnds(Bytes, U);
    std::vector<TSplice> Splices;
    for (TPinEdit& Edit : Edits) {
        TSplice Splice;
        if (Ends.size() != Lines.size())
            Edit.Problem = "the file's lines cannot be told apart in its bytes";
        else if (Edit.Line < 1 || Edit.Line > static_cast<int>(Lines.size()))
            Edit.Problem = "no such line";
        else if (PlanEdit(Edit, Lines[Edit.Line - 1], Ends[Edit.Line - 1], U, Splice))
            Splices.push_back(Splice);
    }
    std::sort(Splices.begin(), Splices.end(),
              [](const TSplice& A, const TSplice& B) { return A.Pos > B.Pos; });
    std::string Out = Bytes;
    for (const TSplice& S : Splices)
        Out.replace(S.Pos, S.Size, S.Bytes);
    if (ReadsBack(Lines, Out, Splices)) return Out;
    for (TPinEdit& Edit : Edits)
        if (Edit.Problem.empty())
            Edit.Problem = "the pins cannot be written without changing other bytes of the file";
    return Bytes;
}
