#include "download/ResumeState.h"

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

std::string TResumeState::NewFileName() const {
    return FFileName + ".new";
}

// A temporary file of another size belongs to another version of the remote file. A state
// from before validators were recorded has no section for them and is taken as it is; one
// that has them must name the file the probe found now.
bool TResumeState::Load(const std::string& TempFileName, std::int64_t FileSize,
                        const std::string& ETag, const std::string& LastModified,
                        std::vector<TSavedRange>& Ranges) const {
    if (!FileExists(TempFileName) || !FileExists(FFileName)) return false;
    if (FileSizeOf(TempFileName) != FileSize) return false;
    const TIniFile Ini(FFileName);
    if (Ini.SectionExists(ValidatorSection) &&
        (Ini.ReadString(ValidatorSection, "ETag", "") != ETag ||
         Ini.ReadString(ValidatorSection, "LastModified", "") != LastModified))
        return false;
    return ReadSavedRanges(Ini, FileSize, Ranges);
}

bool TResumeState::Save(const std::vector<TSavedRange>& Ranges, const std::string& ETag,
                        const std::string& LastModified, std::string& ErrorText) const {
    std::string Text;
    int N = 0;
    for (const TSavedRange& Range : Ranges) {
        Text += "[Part_" + IntToStr(++N) + "]\r\n";
        Text += "StartOffset=" + IntToStr(Range.StartOffset) + "\r\n";
        Text += "EndOffset=" + IntToStr(Range.EndOffset) + "\r\n";
        Text += "RcvdSize=" + IntToStr(Range.RcvdSize) + "\r\n";
    }
    Text += std::string("[") + ValidatorSection + "]\r\nETag=" + QuotedValue(ETag) +
            "\r\nLastModified=" + QuotedValue(LastModified) + "\r\n";
    const std::string NewName = NewFileName();
    TSequentialFile File;
    // On the disk before it replaces the old state: a crash leaves one or the other whole.
    const bool Written = File.Create(NewName) && File.Write(Text.data(), Text.size()) &&
                         File.Flush() && File.Close();
    if (Written && RenameFileReplacing(NewName, FFileName)) return true;
    ErrorText = LastFileErrorText("write", NewName);
    // No state is better than one that no longer matches the temporary file. What the run
    // did not make (a link planted at one of the names) is left alone.
    File.Close();
    RemoveRegularFile(NewName);
    RemoveRegularFile(FFileName);
    return false;
}

void TResumeState::RunBegins(TClock::time_point Now, std::int64_t Rcvd) {
    FDue = false;
    FLastSave = Now;
    FTickRcvd = Rcvd;
    FRecentSpeed = 0;
}

// A range that ended is recorded at once, unless the whole file arrives before the next
// regular save anyway at the recent speed (the ticks' speeds, each weighing half of what
// came before): the flush would then only hold up the end of a fast download (it must write
// all the cached data), for nothing a crash could lose.
bool TResumeState::SaveNow(TClock::time_point Now, std::int64_t Rcvd, std::int64_t FileSize,
                           std::int64_t TickMs) {
    if (Now - FLastSave >= SaveInterval) return true;
    const std::int64_t TickSpeed = (Rcvd - FTickRcvd) * 1000 / (TickMs > 0 ? TickMs : 1);
    FTickRcvd = Rcvd;
    FRecentSpeed = (FRecentSpeed + TickSpeed) / 2;
    if (!FDue) return false;
    return FileSize - Rcvd > FRecentSpeed * SaveInterval.count();
}

void TResumeState::Saved(TClock::time_point Now) {
    FDue = false;
    FLastSave = Now;
}
