/*
 * Holds the main window's list column settings and default texts, and builds the site line shown
 * before the link.
 */
#include "app/WindowLayout.h"

const TListColumn SoftTreeColumns[SoftTreeColumnCount] = {{"名称", 200, false}, {"进度", 50, true}};

const char* const ApplicationTitle = "澄岚下载一键安装器";
const char* const Label1Text = "本软件需要安装如下组件，如果您的电脑已经安装，请将组件前的钩去掉";
const char* const InstallBtnText = "安装";
const char* const WebsiteSite = "澄岚下载";
const char* const WebsiteAddress = "www.chenglan.example";

std::string WebsiteText(const std::string& Site) {
    // The address is not part of this text.
    return "来源：" + Site + "  网址：";
}
