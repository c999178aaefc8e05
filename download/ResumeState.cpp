// The resume state: one "Part_n" section per range of the run, with the range and the bytes
// of it already in the temporary file, and a "Validators" section with the ETag and
// Last-Modified of the file those bytes came from (states without it still resume). Written
// whole into a new file that then replaces the old one, so a state file is always one run's
// complete picture.

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "download/FastFileStream.h"
#include "download/HttpDownload.h"
#include "platform/Files.h"
#include "platform/IniFile.h"
#include "platform/SequentialFile.h"
#include "platform/Text.h"

namespace {

// No run makes more ranges than this; a state with more is not one of ours. Ten parts make
// at most ten unfinished ranges, and a finished last range has no later one to join.
constexpr std::size_t MaxStateParts = 11;
const char* const ValidatorSection = "Validators";

// Values keep their own quotes (an ETag is quoted): the INI reader drops one outer pair.
std::string QuotedValue(const std::string& Value) {
    return "'" + Value + "'";
}

struct TSavedRange {
    std::int64_t StartOffset;
    std::int64_t EndOffset;
    std::int64_t RcvdSize;
};

// A decimal (or 0x hexadecimal) 64-bit integer and nothing else.
bool ParseStateValue(const std::string& Text, std::int64_t& Value) {
    const std::string T = TrimBlanks(Text);
    if (T.empty()) return false;
    const bool Hex = T.size() > 2 && T[0] == '0' && (T[1] == 'x' || T[1] == 'X');
    errno = 0;
    char* End = nullptr;
    Value = Hex ? static_cast<std::int64_t>(std::strtoull(T.c_str() + 2, &End, 16))
                : std::strtoll(T.c_str(), &End, 10);
    return errno == 0 && End && *End == '\0';
}

bool ReadRange(const TIniFile& Ini, const std::string& Section, TSavedRange& Range) {
    return ParseStateValue(Ini.ReadString(Section, "StartOffset", ""), Range.StartOffset) &&
           ParseStateValue(Ini.ReadString(Section, "EndOffset", ""), Range.EndOffset) &&
           ParseStateValue(Ini.ReadString(Section, "RcvdSize", ""), Range.RcvdSize);
}

// Only a state whose ranges follow each other from byte 0 to the last byte of the file,
// each with a count that fits it, describes the temporary file truthfully.
bool RangesTileFile(const std::vector<TSavedRange>& Ranges, std::int64_t FileSize) {
    std::int64_t Next = 0;
    for (const TSavedRange& R : Ranges) {
        if (R.StartOffset != Next || R.EndOffset < R.StartOffset || R.RcvdSize < 0 ||
            R.RcvdSize > R.EndOffset - R.StartOffset + 1)
            return false;
        Next = R.EndOffset + 1;
    }
    return !Ranges.empty() && Next == FileSize;
}

bool IsPartSection(const std::string& Name) {
    return AsciiLower(Name).find("part_") != std::string::npos;
}

} // namespace

bool THttpDownload::LoadState() {
    if (!FileExists(FTempFileName) || !FileExists(FStateFileName)) return false;
    // A temporary file of another size belongs to another version of the remote file.
    if (FileSizeOf(FTempFileName) != FFileSize) return false;
    const TIniFile Ini(FStateFileName);
    if (!SameValidators(Ini)) return false; // the bytes are of another version of the file
    std::vector<std::string> PartSections;
    for (const std::string& Section : Ini.ReadSections())
        if (IsPartSection(Section)) PartSections.push_back(Section);
    if (PartSections.size() > MaxStateParts) return false;
    std::vector<TSavedRange> Ranges;
    for (const std::string& Section : PartSections) {
        TSavedRange Range;
        if (!ReadRange(Ini, Section, Range)) return false;
        Ranges.push_back(Range);
    }
    if (!RangesTileFile(Ranges, FFileSize)) return false;

    for (const TSavedRange& Range : Ranges) {
        TPartHttp* Part = AddPart();
        Part->SetStartOffset(Range.StartOffset);
        Part->SetEndOffset(Range.EndOffset);
        Part->RcvdSize = Range.RcvdSize;
        if (Part->Complete())
            Part->Done = true;
        else // ask only for the missing bytes; the range itself stays as it was made
            Part->ContentRangeBegin = IntToStr(Range.StartOffset + Range.RcvdSize);
        FTotalRcvdSize += Range.RcvdSize;
    }
    FPrevRcvdSize = FTotalRcvdSize;
    return true;
}

// A state from before validators were recorded has no section for them and is taken as
// it is; one that has them must name the file the probe found now.
bool THttpDownload::SameValidators(const TIniFile& Ini) const {
    if (!Ini.SectionExists(ValidatorSection)) return true;
    return Ini.ReadString(ValidatorSection, "ETag", "") == FETag &&
           Ini.ReadString(ValidatorSection, "LastModified", "") == FLastModified;
}

void THttpDownload::SaveState() {
    std::string Text;
    int N = 0;
    for (const auto& Part : FHttpParts) {
        Text += "[Part_" + IntToStr(++N) + "]\r\n";
        Text += "StartOffset=" + IntToStr(Part->StartOffset()) + "\r\n";
        Text += "EndOffset=" + IntToStr(Part->EndOffset()) + "\r\n";
        Text += "RcvdSize=" + IntToStr(Part->RcvdSize) + "\r\n";
    }
    Text += std::string("[") + ValidatorSection + "]\r\nETag=" + QuotedValue(FETag) +
            "\r\nLastModified=" + QuotedValue(FLastModified) + "\r\n";
    const std::string NewName = FStateFileName + ".new";
    TSequentialFile File;
    // On the disk before it replaces the old state: a crash leaves one or the other whole.
    const bool Written = File.Create(NewName) && File.Write(Text.data(), Text.size()) &&
                         File.Flush() && File.Close();
    if (Written && RenameFileReplacing(NewName, FStateFileName)) return;
    NoteFailure(LastFileErrorText("write", NewName));
    // No state is better than one that no longer matches the temporary file. What the run
    // did not make (a link planted at one of the names) is left alone.
    File.Close();
    RemoveRegularFile(NewName);
    RemoveRegularFile(FStateFileName);
}

// The state claims only bytes that are on the disk: the file is flushed first. Done from
// the tick, never from inside a part's handler.
void THttpDownload::SaveProgress() {
    FSaveDue = false;
    FLastSave = std::chrono::steady_clock::now();
    if (FSizeUnknown || !FFileStream || FHttpParts.empty()) return;
    if (!FFileStream->Flush()) {
        FailRun(FFileStream->ErrorText(), false);
        return;
    }
    SaveState();
}
