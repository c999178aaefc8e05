// The resume state: one "Part_n" section per range of the run, with the range and the bytes
// of it already in the temporary file, and a "Validators" section with the ETag and
// Last-Modified of the file those bytes came from (states without it still resume). Written
// whole into a new file that then replaces the old one, so a state file is always one run's
// complete picture.

#include <cassert>
#include <string>
#include <vector>

#include "download/FastFileStream.h"
#include "download/HttpDownload.h"
#include "download/SavedRanges.h"
#include "platform/Files.h"
#include "platform/IniFile.h"
#include "platform/SequentialFile.h"
#include "platform/Text.h"

namespace {

const char* const ValidatorSection = "Validators";

// Values keep their own quotes (an ETag is quoted): the INI reader drops one outer pair.
std::string QuotedValue(const std::string& Value) {
    return "'" + Value + "'";
}

} // namespace

bool THttpDownload::LoadState() {
    if (!FileExists(FTempFileName) || !FileExists(FStateFileName)) return false;
    // A temporary file of another size belongs to another version of the remote file.
    if (FileSizeOf(FTempFileName) != FFileSize) return false;
    const TIniFile Ini(FStateFileName);
    if (!SameValidators(Ini)) return false; // the bytes are of another version of the file
    std::vector<TSavedRange> Ranges;
    if (!ReadSavedRanges(Ini, FFileSize, Ranges)) return false;

    for (const TSavedRange& Range : Ranges) {
        TPartHttp* Part = AddPart();
        Part->SetStartOffset(Range.StartOffset);
        Part->SetEndOffset(Range.EndOffset);
        // Only the missing bytes are asked for; the range itself stays as it was made.
        Part->RcvdSize = Range.RcvdSize;
        if (Part->Complete()) Part->SetDone();
        FTotalRcvdSize += Range.RcvdSize;
    }
    FPrevRcvdSize = FTotalRcvdSize;
    return true;
}

// A state from before validators were recorded has no section for them and is taken as
// it is; one that has them must name the file the probe found now.
bool THttpDownload::SameValidators(const TIniFile& Ini) const {
    if (!Ini.SectionExists(ValidatorSection)) return true;
    return Ini.ReadString(ValidatorSection, "ETag", "") == FAnswers.ETag() &&
           Ini.ReadString(ValidatorSection, "LastModified", "") == FAnswers.LastModified();
}

void THttpDownload::SaveState() {
    assert(RangesTileFile());
    std::string Text;
    int N = 0;
    for (const auto& Part : FHttpParts) {
        Text += "[Part_" + IntToStr(++N) + "]\r\n";
        Text += "StartOffset=" + IntToStr(Part->StartOffset()) + "\r\n";
        Text += "EndOffset=" + IntToStr(Part->EndOffset()) + "\r\n";
        Text += "RcvdSize=" + IntToStr(Part->RcvdSize) + "\r\n";
    }
    Text += std::string("[") + ValidatorSection + "]\r\nETag=" + QuotedValue(FAnswers.ETag()) +
            "\r\nLastModified=" + QuotedValue(FAnswers.LastModified()) + "\r\n";
    const std::string NewName = StateTempFileName();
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
    if (!FFileStream || FHttpParts.empty()) return; // a run of unknown size keeps no state
    if (!FFileStream->Flush()) {
        FailRun(FFileStream->ErrorText());
        return;
    }
    SaveState();
}
