#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ScratchFolder.h"
#include "app/FakeView.h"
#include "app/RowValue.h"
#include "app/WindowLayout.h"
#include "app/fmMain.h"
#include "platform/Files.h"

namespace {

// A form for the given system, created in the current directory.
struct TCreatedForm {
    explicit TCreatedForm(const std::string& OSName, const std::string& Separator = ".")
        : Form(OSName, Separator) {
        Form.SetView(View);
        Form.FormCreate();
    }
    TFakeView View;
    TMainForm Form;

    // No rows, and exactly one information box with Text, captioned "提示".
    void ExpectEmptyListMessage(const std::string& Text) const {
        EXPECT_EQ(Form.RowCount(), 0);
        ASSERT_EQ(View.Messages.size(), 1u);
        EXPECT_EQ(View.Messages[0].Text, Text);
        EXPECT_EQ(View.Messages[0].Caption, "提示");
    }

    std::vector<std::string> Names() const {
        std::vector<std::string> Out;
        for (int I = 0; I < Form.RowCount(); ++I)
            Out.push_back(Form.SoftTreeGetText(I, 0));
        return Out;
    }
};

const char* const DemoIni = "[Config]\nTitle=演示安装\nMsg=没有组件\n"
                            "[Windows XP]\nXP组件=xp.exe\n"
                            "[Windows 7]\n运行库=vc.exe\n字体=http://example.com/fonts.exe\n";

TEST(MainForm, TwoRowsForTheRunningSystem) {
    TScratchFolder Folder("mainform");
    Folder.Write("Setup.ini", DemoIni);
    TCreatedForm F("Windows 7");
    EXPECT_EQ(F.View.Caption, "演示安装");
    EXPECT_EQ(F.View.Status, "Windows 7");
    EXPECT_EQ(F.Form.Msg(), "没有组件");
    EXPECT_TRUE(F.View.Messages.empty());
    ASSERT_EQ(F.Form.RowCount(), 2);
    EXPECT_EQ(F.View.Rows, (std::vector<TCheckState>{csCheckedNormal, csCheckedNormal}));
    EXPECT_EQ(F.Names(), (std::vector<std::string>{"运行库", "字体"}));
    EXPECT_EQ(F.Form.Row(0).Path, "vc.exe");
    EXPECT_EQ(F.Form.Row(1).Path, "http://example.com/fonts.exe");
    for (int I = 0; I < 2; ++I) {
        EXPECT_EQ(F.Form.SoftTreeGetText(I, 1), "0 %");
        EXPECT_EQ(F.Form.Row(I).Percent, 0.0f);
    }
    EXPECT_EQ(F.Form.SoftTreeGetText(2, 0), "");
    EXPECT_EQ(F.Form.SoftTreeGetText(0, 2), "");
}

TEST(MainForm, RowsInFileOrderRepeatsSharingTheFirstValue) {
    TScratchFolder Folder("mainform");
    Folder.Write("Setup.ini", "[windows 7]\nB=b.exe\nA=a.exe\nC=\nB=other.exe\n");
    TCreatedForm F("Windows 7");
    EXPECT_EQ(F.Names(), (std::vector<std::string>{"B", "A", "C", "B"}));
    EXPECT_EQ(F.Form.Row(2).Path, "");
    EXPECT_EQ(F.Form.Row(3).Path, "b.exe");
    EXPECT_EQ(F.View.Rows.size(), 4u);
    EXPECT_TRUE(F.View.Messages.empty());
    EXPECT_EQ(F.View.Caption, ""); // no [Config]
}

TEST(MainForm, EmptyListShowsTheConfiguredMessage) {
    TScratchFolder Folder("mainform");
    Folder.Write("Setup.ini", std::string(DemoIni) + "[Windows Vista]\n");
    for (const char* System : {"Windows Vista", "Windows"}) {
        SCOPED_TRACE(System);
        TCreatedForm F(System);
        F.ExpectEmptyListMessage("没有组件");
        EXPECT_EQ(F.View.Caption, "演示安装");
    }
}

TEST(MainForm, EmptyListWithoutMsgShowsADefaultSentence) {
    TScratchFolder Folder("mainform");
    Folder.Write("Setup.ini", "[Config]\nTitle=T\n[Windows XP]\nA=a.exe\n");
    TCreatedForm F("Windows 7");
    F.ExpectEmptyListMessage("没有适合本系统（Windows 7）的组件。");
    EXPECT_EQ(F.View.CloseCount, 0);
}

// The file is looked up from the current directory, not from the program's folder. Without
// it the box names the folder, and the window closes with it.
TEST(MainForm, StartedElsewhereFindsNoSetupIni) {
    TScratchFolder Folder("mainform");
    Folder.Write("pack/Setup.ini", DemoIni);
    TCreatedForm F("Windows 7");
    F.ExpectEmptyListMessage("找不到 Setup.ini。\n查找的文件夹：" + GetCurrentDir());
    EXPECT_EQ(F.View.CloseCount, 1);
    EXPECT_EQ(F.View.Caption, "(unset)");
    EXPECT_EQ(F.View.Status, "Windows 7");
}

TEST(MainForm, LinkClickOpensTheTargetAndChangesNothingElse) {
    TScratchFolder Folder("mainform");
    Folder.Write("Setup.ini", DemoIni);
    TCreatedForm F("Windows 7");
    F.Form.WebsiteLabelLinkClick(WebsiteAddress);
    EXPECT_EQ(F.View.Links, std::vector<std::string>{WebsiteAddress});
    EXPECT_EQ(std::string(WebsiteAddress).find("://"), std::string::npos); // a bare host name
    EXPECT_EQ(F.View.Status, "Windows 7");
    EXPECT_EQ(F.Form.RowCount(), 2);
}

TEST(RowValue, RemoteSourcesByPrefixInAnyCase) {
    const struct {
        const char* Path;
        bool Remote;
    } Cases[] = {{"http://a/b.exe", true},
                 {"HTTP://a/b.exe", true},
                 {"Http://a", true},
                 {"http://", true},
                 {"https://a/b.exe", true},
                 {"HTTPS://a/b.exe#sha256=00", true},
                 {"hTtPs://", true},
                 {"https:/a", false},
                 {"httpss://a", false},
                 {"http:/a", false},
                 {"", false},
                 {"setup.exe", false},
                 {"ftp://a", false}};
    for (const auto& C : Cases)
        EXPECT_EQ(IsRemoteSource(C.Path), C.Remote) << C.Path;
}

} // namespace

namespace {

// ctest runs this program with Chinese as the user's first interface language.
TEST(MainForm, CopyInTheLanguageFolderWins) {
    TScratchFolder Folder("mainform");
    Folder.Write("Setup.ini", "[Config]\nTitle=plain\n");
    Folder.Write("ZH-CN/Setup.ini", "[Config]\nTitle=中文\n[Windows 7]\nA=a.exe\n");
    TCreatedForm F("Windows 7");
    EXPECT_EQ(F.View.Caption, "中文");
    EXPECT_EQ(F.Form.RowCount(), 1);
}

} // namespace
