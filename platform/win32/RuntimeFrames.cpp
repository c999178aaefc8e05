// For the size of Setup.exe (README, "Size tactics"): the unwinder's search for a frame's record.
//
// On the 32-bit target an exception is unwound with the DWARF records the compiler writes
// into .eh_frame, and for each frame the unwinder asks which record covers the frame's
// address. The library answers from a registry of record tables that it sorts on the first
// throw (with a lock, heap blocks and the code to classify and sort them, about 10 KB). A
// program linked statically has exactly one table, registered once by the C runtime's start
// before any code of ours runs, and throws seldom: a walk through that table for each frame
// answers the same, in a few hundred bytes. The 64-bit target unwinds through the system's
// tables and never asks: CMake builds this file for the 32-bit target only.

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// The start of the program's record table (.eh_frame); a record of length 0 ends it.
const unsigned char* RecordTable = nullptr;

std::uint32_t Read32(const unsigned char* At) {
    std::uint32_t Value;
    std::memcpy(&Value, At, sizeof Value);
    return Value;
}

const unsigned char* SkipLeb128(const unsigned char* At) {
    while (*At++ & 0x80) {
    }
    return At;
}

// Reads a pointer written in one of the record encodings the compiler uses here: absolute or
// relative to the field itself, in 2 or 4 bytes, signed or not. Any other encoding is a
// program this search does not know, which must not unwind on wrong guesses.
const unsigned char* ReadEncoded(unsigned Encoding, const unsigned char* At,
                                 std::uintptr_t& Value) {
    const unsigned char* Field = At;
    switch (Encoding & 0x0F) {
    case 0x00: // the target's pointer
    case 0x03: // 4 bytes
    case 0x0B: // 4 bytes, signed
        Value = Read32(At);
        At += 4;
        break;
    case 0x02: // 2 bytes
        Value = static_cast<std::uint16_t>(At[0] | At[1] << 8);
        At += 2;
        break;
    case 0x0A: // 2 bytes, signed
        Value = static_cast<std::uintptr_t>(static_cast<std::int16_t>(At[0] | At[1] << 8));
        At += 2;
        break;
    default:
        std::abort();
    }
    switch (Encoding & 0x70) {
    case 0x00:
        break;
    case 0x10:
        Value += reinterpret_cast<std::uintptr_t>(Field);
        break;
    default:
        std::abort();
    }
    return At;
}

// How the records that share this common record write their addresses: its augmentation
// "zR…" names the encoding; without one they are absolute pointers.
unsigned AddressEncoding(const unsigned char* Common) {
    const unsigned char Version = Common[8];
    const char* Augmentation = reinterpret_cast<const char*>(Common + 9);
    const unsigned char* At = Common + 9 + std::strlen(Augmentation) + 1;
    if (Augmentation[0] != 'z') return 0x00;
    At = SkipLeb128(At);                         // code alignment
    At = SkipLeb128(At);                         // data alignment
    At = Version == 1 ? At + 1 : SkipLeb128(At); // return address register
    At = SkipLeb128(At);                         // length of the augmentation data
    for (const char* Letter = Augmentation + 1; *Letter; ++Letter) {
        if (*Letter == 'R') return *At;
        if (*Letter == 'P') { // the personality routine: its encoding, then its address
            std::uintptr_t Ignored;
            At = ReadEncoded(*At & 0x7F, At + 1, Ignored);
        } else if (*Letter == 'L') {
            ++At; // the encoding of the handler tables' addresses
        }
    }
    return 0x00;
}

} // namespace

// The unwinder's bases for addresses relative to the text or data segment (0: this target's
// records use none) and the start of the function the record covers.
struct TUnwindBases {
    void* TextBase;
    void* DataBase;
    void* Function;
};

// The C runtime's start registers its table here (and takes it back at exit). A second
// table would come from code this search does not know of.
extern "C" __attribute__((used)) void __register_frame_info(const void* Table, void*) {
    if (RecordTable && RecordTable != Table) std::abort();
    RecordTable = static_cast<const unsigned char*>(Table);
}

extern "C" __attribute__((used)) void* __deregister_frame_info(const void*) {
    return nullptr; // the table stays readable until the process ends
}

// The record whose function holds Pc, or null when none does (the unwinder then ends the
// program as an escaped exception).
extern "C" const void* _Unwind_Find_FDE(void* Pc, TUnwindBases* Bases) {
    if (!RecordTable) return nullptr;
    const auto Address = reinterpret_cast<std::uintptr_t>(Pc);
    for (const unsigned char* Record = RecordTable;;) {
        const std::uint32_t Length = Read32(Record);
        if (Length == 0) return nullptr;
        if (Length == 0xFFFFFFFF) std::abort(); // 64-bit lengths: not written for this target
        const std::uint32_t CommonOffset = Read32(Record + 4);
        if (CommonOffset != 0) { // 0 marks a common record, which covers no function
            const unsigned char* Common = Record + 4 - CommonOffset;
            const unsigned Encoding = AddressEncoding(Common);
            std::uintptr_t Start, Range;
            ReadEncoded(Encoding & 0x0F, ReadEncoded(Encoding, Record + 8, Start), Range);
            // A function dropped at link time leaves its record with the address 0.
            if (Start != 0 && Address - Start < Range) {
                Bases->TextBase = nullptr;
                Bases->DataBase = nullptr;
                Bases->Function = reinterpret_cast<void*>(Start);
                return Record;
            }
        }
        Record += 4 + Length;
    }
}
