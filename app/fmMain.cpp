#include "app/fmMain.h"

#include "app/PercentText.h"
#include "app/SetupRunner.h"
#include "download/HttpDownload.h"
#include "platform/IniFile.h"
#include "platform/LocaleFile.h"
#include "platform/Text.h"

const char* const WebsiteAddress = "www.chenglan.example";
const char* const WebsiteText = "来源：澄岚下载  网址：";
const char* const ApplicationTitle = "澄岚下载一键安装器";

namespace {

const char* const SetupIniName = "Setup.ini";

} // namespace

TMainForm::TMainForm(std::string OSName, std::string DecimalSeparator)
    : FOSName(std::move(OSName)), FDecimalSeparator(std::move(DecimalSeparator)),
      FRunSetup(::RunSetup) {}

TMainForm::~TMainForm() {
    *FAlive = false;
}

void TMainForm::FormCreate() {
    FView->SetStatusText(FOSName);
    LoadConfig();
    LoadSoftList(FOSName);
}

void TMainForm::LoadConfig() {
    const TIniFile Ini(GetLocaleFile(SetupIniName));
    FView->SetCaption(Ini.ReadString("Config", "Title", ""));
    FMsg = Ini.ReadString("Config", "Msg", "");
}

void TMainForm::LoadSoftList(const std::string& Section) {
    FView->ClearRows();
    FRows.clear();
    // Each reader looks the file up for itself.
    const TIniFile Ini(GetLocaleFile(SetupIniName));
    // A repeated key makes a row of its own but shares the first one's value.
    for (const std::string& Key : Ini.ReadSection(Section)) {
        FRows.push_back({Key, Ini.ReadString(Section, Key, ""), 0});
        FView->AddRow();
    }
    if (FRows.empty()) FView->ShowInformation(FMsg, "提示");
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
        return FormatPercent(Data.Percent, FDecimalSeparator);
    }
    return std::string();
}

bool TMainForm::IsRemoteSource(const std::string& Path) {
    return SameTextAscii(Path.substr(0, 7), "http://");
}
