#include "app/fmMain.h"

#include "app/ExitCodes.h"
#include "app/RowValue.h"
#include "app/SetupIni.h"
#include "app/StatusText.h"
#include "app/WindowLayout.h"
#include "download/HashCheck.h"
#include "download/HttpDownload.h"
#include "platform/Application.h"
#include "platform/Files.h"
#include "platform/LocaleFile.h"
#include "platform/Text.h"

namespace {

const char* const SetupIniName = "Setup.ini";

} // namespace

TMainForm::TMainForm(std::string OSName, std::string DecimalSeparator)
    : FOSName(std::move(OSName)), FDecimalSeparator(std::move(DecimalSeparator)),
      FAgent(DownloadAgent), FRunSetup(RunSetup) {}

TMainForm::~TMainForm() = default;

void TMainForm::FormCreate() {
    FView->SetStatusText(FOSName);
    const TSetupIni Setup(GetLocaleFile(SetupIniName));
    if (!SetupIniFound(Setup)) return;
    LoadConfig(Setup.Config());
    LoadSoftList(Setup, FOSName);
    LookForSavedFiles();
}

// Without a Setup.ini there is nothing to offer: the user is told where it was looked for,
// and the program ends with the box.
bool TMainForm::SetupIniFound(const TSetupIni& Setup) {
    if (Setup.Found()) return true;
    FNoSetupIni = true;
    if (FLog) FLog->Write({"Setup.ini: not found; looked in ", GetCurrentDir()});
    ShowBox(NoSetupIniText(GetCurrentDir()));
    FView->Close();
    return false;
}

// Beside the caption and the empty-list text, a site puts its own words into the window
// (its name, its address, the instruction above the list) and, for a server that refuses
// the downloader's usual User-Agent, the one its requests send. What is not set keeps the
// program's own.
void TMainForm::LoadConfig(const TSetupConfig& Config) {
    FView->SetCaption(Config.Title);
    FMsg = Config.Msg;
    FView->SetInstruction(ConfigText(Config.Hint, Label1Text));
    FView->SetWebsite(ConfigText(Config.Site, WebsiteSite),
                      ConfigText(Config.Link, WebsiteAddress));
    FAgent = ConfigText(Config.Agent, DownloadAgent);
}

std::string TMainForm::ConfigText(const std::string& Value, const char* Default) {
    return Value.empty() ? Default : Value;
}

void TMainForm::LoadSoftList(const TSetupIni& Setup, const std::string& Section) {
    FView->ClearRows();
    FRows.clear();
    // A repeated key makes a row of its own but shares the first one's value.
    for (const std::string& Key : Setup.Ini().ReadSection(Section)) {
        TSoftData Row;
        Row.Name = Key;
        TRowValue Value = ReadRowValue(Setup.Ini(), Section, Key);
        Row.Path = std::move(Value.Source);
        Row.Switches = std::move(Value.Switches);
        Row.Sources = SplitRowSources(Row.Path);
        FRows.push_back(Row);
        FView->AddRow();
    }
    if (FLog)
        FLog->Write({"Setup.ini: ", Setup.FileName(), " (", IniEncodingName(Setup.Encoding()),
                     "), section [", Section, "]: ", IntToStr(RowCount()), " row(s)"});
    if (FRows.empty()) ShowBox(FMsg.empty() ? NoComponentsText(FOSName) : FMsg);
}

void TMainForm::ShowBox(const std::string& Text) {
    if (!FUnattended) {
        FView->ShowInformation(Text, "提示");
        return;
    }
    if (FLog) FLog->Write({"box not shown (unattended): ", Text});
}

void TMainForm::StartUnattended() {
    if (Application().Terminated()) return; // closed before the walk could start
    if (FRows.empty()) {
        FView->Close(); // nothing to do
        return;
    }
    InstallBtnClick();
}

int TMainForm::ExitCode() const {
    if (FNoSetupIni) return ExitNoSetupIni;
    if (FRows.empty()) return ExitDone;
    if (!FWalkEnded) return ExitCancelled; // closed before the walk, or during it
    if (FFailedCount > 0) return ExitFailed;
    for (const TSoftData& Row : FRows)
        if (Row.Outcome == roDone && Row.RestartNeeded) return ExitRestartNeeded;
    return ExitDone;
}

void TMainForm::WebsiteLabelLinkClick(const std::string& Link) {
    FView->OpenLink(Link);
}

std::string TMainForm::SoftTreeGetText(int Row, int Column) const {
    if (Row < 0 || Row >= RowCount()) return std::string();
    const TSoftData& Data = FRows[static_cast<std::size_t>(Row)];
    switch (Column) {
    case 0:
        return Data.Name;
    case 1:
        if (Data.Outcome == roDone) return RowDoneText;
        if (Data.Outcome == roFailed) return RowFailedText;
        if (Data.Here) return RowHereText;
        return PercentText(PercentTenths(Data.Percent), FDecimalSeparator);
    }
    return std::string();
}

std::string TMainForm::SoftTreeGetHint(int Row) const {
    if (Row < 0 || Row >= RowCount()) return std::string();
    const TSoftData& Data = FRows[static_cast<std::size_t>(Row)];
    if (Data.Outcome == roDone && Data.RestartNeeded) return RestartNeededText;
    if (Data.Outcome != roFailed || Data.FailureCause.empty()) return std::string();
    return FailureHintText(Data.FailureCause, Data.FailureText);
}
