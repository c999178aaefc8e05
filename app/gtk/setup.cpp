// The program's entry on Linux.

#include <gtk/gtk.h>

#include "app/MainWindow.h"
#include "app/WindowLayout.h"
#include "platform/Console.h"

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    g_set_application_name(ApplicationTitle);
    std::vector<std::string> Args = ProgramArguments(argc, argv);
    if (!Args.empty()) Args.erase(Args.begin()); // the program's own name
    return RunSetupProgram(Args, "用法：setup [--log [文件]]\n\n"
                                 "--log 文件\t把安装的经过写入该文件（UTF-8）\n"
                                 "--log\t写入临时文件夹中的 Setup.log");
}
