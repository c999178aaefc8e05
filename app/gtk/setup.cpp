// The program's entry on Linux.

#include <gtk/gtk.h>

#include "app/MainWindow.h"
#include "app/WindowLayout.h"

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    g_set_application_name(ApplicationTitle);
    return RunSetupProgram();
}
