// The name a download is saved under. A server may give a name that fits the file system
// but leaves no room for the suffixes of the temporary and state files; the job then
// could never write anything, so the name is made to fit.

#include "download/HttpDownload.h"
#include "http/HttpUrl.h"
#include "platform/Files.h"

namespace {

bool IsContinuationByte(char C) {
    return (static_cast<unsigned char>(C) & 0xC0) == 0x80;
}

// Text cut to at most Bytes bytes, at the start of a character.
std::string CutAt(const std::string& Text, std::size_t Bytes) {
    if (Text.size() <= Bytes) return Text;
    while (Bytes > 0 && IsContinuationByte(Text[Bytes]))
        --Bytes;
    return Text.substr(0, Bytes);
}

void DropLastCharacter(std::string& Text) {
    while (!Text.empty() && IsContinuationByte(Text.back()))
        Text.pop_back();
    if (!Text.empty()) Text.pop_back();
}

} // namespace

std::string FitDocName(const std::string& Name, const std::string& LongestSuffix) {
    const std::size_t Limit = FileNameLimit();
    const auto Fits = [&](const std::string& Candidate) {
        return FileNameLength(Candidate + LongestSuffix) <= Limit;
    };
    if (Fits(Name)) return Name;
    std::string Stem = Name;
    std::string Extension;
    const std::size_t Dot = Name.rfind('.');
    // The extension stays when a character of the name still fits before it.
    if (Dot != std::string::npos && Dot > 0 && Fits("x" + Name.substr(Dot))) {
        Stem = Name.substr(0, Dot);
        Extension = Name.substr(Dot);
    }
    // Every unit a system counts takes at most three bytes of UTF-8, so a stem of more than
    // three times the limit cannot fit: a long name is cut in one step first, and then
    // character by character.
    Stem = CutAt(Stem, 3 * Limit);
    while (!Stem.empty() && !Fits(Stem + Extension))
        DropLastCharacter(Stem);
    return Stem + Extension;
}

std::string RefusedSaveName(std::initializer_list<std::string> Names,
                            const std::string& FinalName) {
    for (const std::string& Name : Names) {
        const TPathKind Kind = PathKindOf(Name);
        if (Kind == TPathKind::Folder)
            return Name + " is a folder, not a file: move it away or save under another name";
        if (Kind == TPathKind::Other && Name != FinalName)
            return Name + " is a link or a special file, and the download never writes " +
                   "through one: remove it";
    }
    return std::string();
}

bool MoveIntoPlace(const std::string& TempName, const std::string& FinalName, std::string& Why) {
    if (RenameFile(TempName, FinalName) || RenameFileReplacing(TempName, FinalName)) return true;
    Why = LastFileErrorText("move " + TempName + " to", FinalName);
    return false;
}

std::string FileBeforeAnyRequest(const std::string& Address, const std::string& SaveFolder,
                                 const std::string& SaveDocName) {
    const std::string Name =
        SaveFileNameOf(SaveFolder, SaveDocName.empty() ? DocNameOfUrl(Address) : SaveDocName);
    return PathKindOf(Name) == TPathKind::File ? Name : std::string();
}
