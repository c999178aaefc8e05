// The program's entry on Linux.

#include <gtk/gtk.h>

#include <cstdio>

#include "app/CommandLine.h"
#include "app/MainWindow.h"
#include "app/WindowLayout.h"
#include "platform/Console.h"

// Entry point: checks for a display, strips the program's own name from the arguments, then passes
// them and the usage text on.
int main(int argc, char** argv) {
    // --quiet needs no display at all (an administrator's ssh session); every other mode does.
    const bool Display = gtk_init_check(&argc, &argv);
    // The name is set before any window or message can show.
    g_set_application_name(ApplicationTitle);
    std::vector<std::string> Args = ProgramArguments(argc, argv);
    if (!Args.empty()) Args.erase(Args.begin()); // the program's own name
    // Only the parsed Mode matters here, to refuse every run except quiet when there is no
    // display.
    if (!Display && ParseSetupArguments(Args, "").Mode != TRunMode::Quiet) {
        std::fputs("setup: cannot open the display (--quiet runs without one)\n", stderr);
        return 1;
    }
    // The usage text lists the exit codes. Since a process status keeps only the low 8 bits, 3010,
    // 1603 and 1602 arrive as 194, 67 and 66.
    return RunSetupProgram(Args,
                           "用法：setup [--passive | --quiet] [--norestart] [--log [文件]]\n\n"
                           "--passive\t无人值守：显示窗口，立即安装全部组件，不询问\n"
                           "--quiet\t同上，但不显示窗口（无需显示器）\n"
                           "--norestart\t接受此开关；本程序从不重新启动计算机\n"
                           "--log 文件\t把安装的经过写入该文件（UTF-8）\n"
                           "--log\t写入临时文件夹中的 Setup.log\n\n"
                           "退出码：0 完成，3010 需重新启动，1603 有组件失败，"
                           "1602 未完成即关闭（Linux 上为低 8 位：194、67、66）");
}
